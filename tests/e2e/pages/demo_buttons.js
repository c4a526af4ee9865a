// Added to the demo page by the end-to-end test: presses every button of the demo's
// command list and checks that each call is answered, as a success except the one the
// demo shows being refused.
harness.run(async () => {
  const out = document.getElementById('out');
  const buttons = [...document.querySelectorAll('#buttons button')];
  await harness.check('the demo has buttons', buttons.length > 0, buttons.length);
  for (const button of buttons) {
    out.innerHTML = '';
    button.click();
    const end = Date.now() + 10000;
    while (out.innerHTML === '' && Date.now() < end) await harness.sleep(50);
    const ok = out.querySelector('.ok') !== null;
    const refused = button.textContent.startsWith('refused');
    const answered = refused ? !ok && out.textContent.includes('not allowed by ACL') : ok;
    await harness.check('demo button ' + button.textContent, answered, out.textContent);
  }
});
