import type { KnipConfig } from "knip";

// The page's unused-code check (`npm run lint:unused`). `knip --production`, run by
// lint/knipProduction.mjs, follows the imports from the page a person runs (index.html → src/main.tsx)
// and reports every module, export and exported type it never reaches; a second run in the default
// mode, with the tests and the test pages as entries too, checks the dependencies in package.json.
//
// Test doubles and fixtures live in a `testing/` folder beside the area they stand in for
// (src/store/testing/testHost.ts …): the tests and test pages import them, the product never does.
// An export a product module keeps only so that its tests can reset or replace a part is tagged
// `@internal` in its doc comment, which the production run passes over.

// Nothing is parked: a module or export the running page does not reach gets its caller or goes.
// `lint/knipProduction.mjs` fails on every finding of the production run, and on any `ignore` or
// waiting list put back here.

const config: KnipConfig = {
  entry: ["src/main.tsx!", "testpages/*.{ts,tsx}"],
  project: [
    "src/**/*.{ts,tsx,css}!",
    "testpages/**/*.{ts,tsx}",
    "*.config.ts",
    "!src/**/testing/**!",
    "!src/**/*.test.{ts,tsx}!",
  ],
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
