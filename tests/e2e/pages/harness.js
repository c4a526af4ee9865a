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
    // Waits for a state: true once `ready()` holds, false if it still does not after `ms`.
    async until(ready, ms) {
      const end = Date.now() + ms;
      while (!ready()) {
        if (Date.now() > end) return false;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return true;
    },
    // Paints a small square of a colour used nowhere else at the top-left corner of the
    // viewport, above everything and letting the pointer through. The test finds it in a
    // screenshot of the desktop (page_origin in pointer.hpp): that is where the page sits
    // on the screen, also on a desktop that tells no one where a window is.
    markOrigin() {
      const put = () => {
        const mark = document.createElement('div');
        mark.style.cssText = 'position: fixed; left: 0; top: 0; width: 8px; height: 8px; margin: 0; padding: 0; '
          + 'border: 0; background: rgb(255, 0, 254); z-index: 2147483647; pointer-events: none;';
        (document.body || document.documentElement).appendChild(mark);
      };
      if (document.readyState === 'loading') addEventListener('DOMContentLoaded', put); else put();
    },
    // Resolves `timeout` ms later with `value`, or earlier with the promise's outcome.
    within(promise, ms, value) {
      return Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve(value), ms))]);
    },
  };
  Object.defineProperty(window, 'harness', { value: harness });

  // F9 asks the page for a round trip (Session::round_trip): it reports the press, after
  // one call through the bridge when the page has it (a refusal is an answer too). Input
  // and bridge answers reach the page in order, so whatever the program did before the
  // press has shown by the time this report arrives.
  let trips = 0;
  addEventListener('keydown', async (e) => {
    if (e.key !== 'F9') return;
    const n = ++trips;
    let bridge = 'none';
    const internals = window.__VELKA_INTERNALS__;
    if (internals && typeof internals.invoke === 'function') {
      try {
        await internals.invoke('plugin:app|name', {});
        bridge = 'answered';
      } catch (err) {
        bridge = 'refused';
      }
    }
    harness.report('round_trip', { n, bridge });
  }, true);
})();
