// Added to the demo console by the end-to-end test: waits for the console's identity and
// window tables, which it fills from the app, webview and window commands on load, and
// checks that every one of those calls was answered with a value.
harness.run(async () => {
  const cells = (id) => [...document.querySelectorAll('#' + id + ' td.v')];
  const end = Date.now() + 20000;
  while ((cells('identity').length < 10 || cells('window').length < 9) && Date.now() < end) {
    await harness.sleep(100);
  }
  for (const id of ['identity', 'window']) {
    const rows = [...document.querySelectorAll('#' + id + ' tr')];
    await harness.check(id + ' table filled', rows.length > 0, rows.length);
    for (const row of rows) {
      const [name, value] = row.querySelectorAll('td');
      await harness.check('demo ' + name.textContent, value.classList.contains('ok'), value.textContent);
    }
  }
});
