// Page side of the end-to-end harness. Checks are posted to the serving origin's
// /__result, strictly in order, so the test sees them as the page made them.
(function () {
  let chain = Promise.resolve();
  function post(obj) {
    const body = JSON.stringify(obj);
    chain = chain.then(() => fetch('/__result', { method: 'POST', body, keepalive: true })).catch(() => {});
    return chain;
  }
  function show(value) {
    try { return JSON.stringify(value); } catch (e) { return String(value); }
  }
  const harness = {
    check(name, ok, detail) {
      return post({ check: { name, ok: !!ok, detail: detail === undefined ? '' : String(detail) } });
    },
    equal(name, actual, expected) {
      const ok = show(actual) === show(expected);
      return this.check(name, ok, `got ${show(actual)}, expected ${show(expected)}`);
    },
    // Resolves the promise and checks that it rejects with `message`.
    async rejects(name, promise, message) {
      try {
        const value = await promise;
        return this.check(name, false, `resolved with ${show(value)}, expected rejection ${show(message)}`);
      } catch (e) {
        return this.equal(name, e, message);
      }
    },
    report(key, value) { return post({ report: { key, value } }); },
    done() { return post({ done: true }); },
    // Runs an async test body; an exception becomes a failed check; always says done.
    async run(body) {
      try {
        await body();
      } catch (e) {
        await this.check('uncaught exception', false, (e && e.stack) || String(e));
      }
      await this.done();
    },
    sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); },
    // Resolves `timeout` ms later with `value`, or earlier with the promise's outcome.
    within(promise, ms, value) {
      return Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve(value), ms))]);
    },
  };
  Object.defineProperty(window, 'harness', { value: harness });
})();
