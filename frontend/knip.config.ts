import type { KnipConfig } from "knip";

// The page's unused-code check (`npm run lint:unused`). `knip --production`, run by
// lint/knipWaiting.mjs, follows the imports from the page a person runs (index.html → src/main.tsx)
// and reports every module, export and exported type it never reaches; a second run in the default
// mode, with the tests and the test pages as entries too, checks the dependencies in package.json.
//
// Test doubles and fixtures live in a `testing/` folder beside the area they stand in for
// (src/store/testing/testHost.ts …): the tests and test pages import them, the product never does.
// An export a product module keeps only so that its tests can reset or replace a part is tagged
// `@internal` in its doc comment, which the production run passes over.

// Product code that is built and tested but not yet called by the running page: whole files here,
// single exports in `waitingExports` below. Each entry says what will call it; take the entry out
// when that caller lands. Nothing else is ignored.
const waitingFiles: string[] = [];

// Exports of reached modules that only tests call yet, by file and name, each with what will call
// it. knip's configuration ignores no single export, so `lint/knipWaiting.mjs` runs knip and drops
// exactly these from its findings; it fails on any other finding and on an entry knip no longer
// reports (its caller landed: take the entry out).
export const waitingExports: Record<string, Record<string, string>> = {};

const config: KnipConfig = {
  entry: ["src/main.tsx!", "testpages/*.{ts,tsx}"],
  project: [
    "src/**/*.{ts,tsx,css}!",
    "testpages/**/*.{ts,tsx}",
    "*.config.ts",
    "!src/**/testing/**!",
    "!src/**/*.test.{ts,tsx}!",
  ],
  ignore: waitingFiles,
  // An export its own module uses is alive code; the tests may reach it directly.
  ignoreExportsUsedInFile: true,
  // The declarations of the sync stand-in (tests/standin) name its modules by a wildcard path.
  ignoreUnresolved: ["\\*/tests/standin/.*"],
  // The suites outside this folder (tests/e2e, tests/standin) import these from its node_modules
  // by path, where knip does not look.
  // System programs a host test starts for the keyring (not packages of this folder).
  ignoreBinaries: ["dbus-daemon", "gnome-keyring-daemon", "dbus-send"],
  ignoreDependencies: ["lib0", "@axe-core/playwright", "@hocuspocus/server", "@playwright/test", "playwright-core"],
  // Reads the stylesheets' @import lines, so that the fonts they pull in count as used.
  compilers: {
    css: (text: string) => [...text.matchAll(/(?<=@)import[^;]+/g)].join("\n"),
  },
};

export default config;
