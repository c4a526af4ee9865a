#!/usr/bin/env bash
# The packed module as a web application gets it: the tarball is installed into a fresh
# project (offline: the package has no dependencies), imported by its package name under
# node, where there is no page bridge, and type-checked through its packed declarations.
# Usage: tarball_check.sh <tarball> <node> <npm> <tsc>
set -euo pipefail
tarball=$1 node=$2 npm=$3 tsc=$4
[ -f "$tarball" ] || { echo "no tarball at $tarball"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '{ "name": "consumer", "version": "0.0.0", "private": true, "type": "module" }\n' >package.json
"$npm" install --offline --no-audit --no-fund --silent "$tarball"

# Only the built module is packed.
listing=$(tar -tzf "$tarball" | sort)
for f in package/package.json package/dist/index.js package/dist/index.d.ts package/dist/menu.js; do
  grep -qx "$f" <<<"$listing" || { echo "missing from the tarball: $f"; echo "$listing"; exit 1; }
done
if grep -E '\.ts$' <<<"$listing" | grep -vE '\.d\.ts$'; then echo "sources packed"; exit 1; fi

# Outside the shell the module loads, says so, and every call rejects with NoBridgeError.
cat >load.mjs <<'JS'
import { app, isInShell, Menu, NoBridgeError, path } from 'orvik-page-api';
const fail = (what) => { console.error(what); process.exit(1); };
if (isInShell()) fail('isInShell() is true without a page bridge');
for (const [name, call] of [['app.getName', () => app.getName()], ['path.join', () => path.join('a')],
                            ['Menu.create', () => Menu.create()]]) {
  try {
    await call();
    fail(`${name} resolved without a page bridge`);
  } catch (e) {
    if (!(e instanceof NoBridgeError)) fail(`${name} rejected with ${e}`);
  }
}
console.log('loaded by package name; calls reject outside the shell');
JS
"$node" load.mjs

# The packed declarations type a web application's code, and catch a wrong argument.
cat >tsconfig.json <<'JSON'
{ "compilerOptions": { "target": "ES2022", "module": "ES2022", "moduleResolution": "bundler",
                       "lib": ["ES2022", "DOM"], "types": [], "strict": true, "noEmit": true } }
JSON
cat >use.ts <<'TS'
import { BaseDirectory, getCurrentWindow, path, type PhysicalSize } from 'orvik-page-api';
export const size: Promise<PhysicalSize> = getCurrentWindow().innerSize();
export const data: Promise<string> = path.resolveDirectory(BaseDirectory.AppData, 'x');
TS
"$node" "$tsc" -p tsconfig.json
echo 'export const wrong = path.resolveDirectory("AppData");' >>use.ts
if "$node" "$tsc" -p tsconfig.json >errors.txt 2>&1; then
  echo "a wrong argument type-checked through the packed declarations"
  exit 1
fi
grep -q "TS2345" errors.txt || { cat errors.txt; exit 1; }
echo "packed declarations type-check and catch a wrong argument"
