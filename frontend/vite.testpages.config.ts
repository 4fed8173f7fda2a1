import { readdirSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// Test-only pages: each testpages/<name>.html mounts a part of the page on its own for the
// browser tests. They are built to dist-test/, never into the shipped bundle, and the test door
// (tests/programs/test_pages_serve_door) serves them under /test/ with the shipped security policy.
const root = resolve(import.meta.dirname, "testpages");
const pages = Object.fromEntries(
  readdirSync(root)
    .filter((name) => name.endsWith(".html"))
    .map((name) => [name.slice(0, -".html".length), resolve(root, name)]),
);

export default defineConfig({
  root,
  base: "/test/",
  publicDir: false,
  plugins: [react()],
  build: {
    outDir: resolve(import.meta.dirname, "dist-test"),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { input: pages },
  },
});
