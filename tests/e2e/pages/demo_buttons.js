// Added to the demo console by the end-to-end test: reads what every section of the
// console shows once its calls were answered, presses its buttons as a user would, and
// reports it all for the test to check. The test works the window meanwhile: it presses
// the page-built menu's accelerator and moves the window.
harness.run(async () => {
  const $ = (id) => document.getElementById(id);
  const until = async (what, ready, ms = 20000) => {
    const end = Date.now() + ms;
    while (!ready() && Date.now() < end) await harness.sleep(100);
    await harness.check(what, ready(), '');
  };
  // A table of name/answer cells as {name: answer text}; the answer's class says ok or err.
  const table = (id) => {
    const out = {};
    const cells = [...document.querySelectorAll('#' + id + ' td')];
    for (let i = 0; i + 1 < cells.length; i += 2) {
      out[cells[i].textContent] = { ok: cells[i + 1].classList.contains('ok'), text: cells[i + 1].textContent };
    }
    return out;
  };
  const size = (id) => Object.keys(table(id)).length;

  await until('identity and window tables filled', () => size('identity') === 10 && size('window') === 9);
  for (const id of ['identity', 'window']) {
    for (const [name, value] of Object.entries(table(id))) {
      await harness.check('demo ' + name, value.ok, value.text);
    }
  }
  await harness.report('identity', table('identity'));
  await until('directories filled', () => size('dirs') === 23);
  await harness.report('dirs', table('dirs'));
  await until('path tools answered', () => size('paths') === 7);
  await harness.report('paths', table('paths'));
  await harness.report('separators', $('separators').textContent);
  await until('refusals answered', () => size('refusals') === 6);
  await harness.report('refusals', table('refusals'));
  await until('image made and closed', () => $('imageout').textContent.split('\n').length === 5);
  await harness.report('image', $('imageout').textContent.split('\n'));

  // Another input for the path tools: answered again.
  $('path').value = 'relative/dir/file.txt';
  $('path').dispatchEvent(new Event('change'));
  await until('path tools answered again', () => (table('paths').basename || {}).text === '"file.txt"');
  await harness.report('paths_again', table('paths'));

  // The event log hears what the page emits.
  $('emit').click();
  await until('emitted event logged', () => $('events').textContent.includes('demo:ping {"at":'));

  // The page-built menu becomes the window's menu; the test then presses its accelerator.
  $('menu').click();
  await until('menu built', () => $('menuout').textContent.includes('items →'));
  await harness.report('menu', $('menuout').textContent);
  await until('menu item activated', () => $('menuout').textContent.includes('activated:'));
  await harness.report('menu_activated', $('menuout').textContent);

  // On a Wayland desktop a window moves only by the user's drag in the compositor, which
  // tells the program nothing: the table shows the position it answers there, (0, 0).
  if (window.NO_WINDOW_MOVES) {
    await harness.report('moved_from', table('window').outer_position.text);
    return;
  }
  // The test moves the window: the log shows the move and the window table follows it.
  const moves = () => $('events').textContent.split('\n').filter((l) => l.includes('velka://move {')).length;
  const movesBefore = moves();
  const before = table('window').outer_position.text;
  await harness.report('moved_from', before);
  await until('move logged', () => moves() > movesBefore);
  const latestMove = () => {
    const line = $('events').textContent.split('\n').find((l) => l.includes('velka://move {'));
    return line ? line.slice(line.indexOf('{')) : null;
  };
  await until('window table shows the position the move reported',
              () => table('window').outer_position.text === latestMove());
  await harness.report('moved_to', table('window').outer_position.text);
});
