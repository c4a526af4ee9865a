// The page side of channels and listeners, against a stand-in for the shell's page
// globals: what the shell sends on a channel reaches the page in the order it was sent,
// and a page callback is not left behind when the shell ends a channel or refuses a listen.
// Run by `node --test` with PAGE_API_DIST naming the built module.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

const callbacks = new Map();
let nextId = 1;
let answer = async () => null;
globalThis.__VELKA_INTERNALS__ = {
  transformCallback(callback) {
    const id = nextId++;
    callbacks.set(id, callback);
    return id;
  },
  unregisterCallback(id) {
    callbacks.delete(id);
  },
  invoke: (command, args) => answer(command, args),
};
const api = await import(pathToFileURL(`${process.env.PAGE_API_DIST}/index.js`).href);

test('channel messages are handed on in the order the shell sent them', () => {
  const heard = [];
  const channel = new api.Channel((message) => heard.push(message));
  assert.equal(String(channel), `__CHANNEL__:${channel.id}`);
  assert.equal(JSON.stringify({ handler: channel }), `{"handler":"__CHANNEL__:${channel.id}"}`);
  const send = callbacks.get(channel.id);
  // A large message is fetched in a second request and can arrive after later ones.
  const cases = [
    [{ message: 'b', index: 1 }, []],
    [{ message: 'c', index: 2 }, []],
    [{ message: 'a', index: 0 }, ['a', 'b', 'c']],
    [{ message: 'd', index: 3 }, ['a', 'b', 'c', 'd']],
  ];
  for (const [frame, expected] of cases) {
    send(frame);
    assert.deepEqual(heard, expected, JSON.stringify(frame));
  }
});

test('the end of a channel releases its page callback once every message is in', () => {
  const heard = [];
  const channel = new api.Channel((message) => heard.push(message));
  const send = callbacks.get(channel.id);
  send({ message: 'late', index: 1 });
  send({ end: true, index: 2 });
  assert.ok(callbacks.has(channel.id), 'released before message 0 came');
  send({ message: 'first', index: 0 });
  assert.deepEqual(heard, ['first', 'late']);
  assert.ok(!callbacks.has(channel.id), 'still registered after the end');
});

test('a refused listen leaves no page callback and rejects with the shell text', async () => {
  const before = new Set(callbacks.keys());
  answer = async () => {
    throw 'invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.';
  };
  await assert.rejects(api.listen('no spaces', () => {}), (e) => {
    assert.ok(e instanceof api.BridgeError);
    assert.equal(e.command, 'plugin:event|listen');
    assert.ok(e.text.startsWith('invalid args `event`'));
    return true;
  });
  assert.deepEqual(new Set(callbacks.keys()), before);
});
