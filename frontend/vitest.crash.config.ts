import { defineConfig } from "vitest/config";
import base from "./vite.config";

// The crash suite: the tests that kill a real host, or the page's own process, in a loop and check
// that every answered edit survived. `npm run test:crash`; scripts/run-tests runs it as its own suite.
export default defineConfig({
  ...base,
  test: { ...base.test, include: ["src/**/*.crash.test.ts"], exclude: ["node_modules/**"] },
});
