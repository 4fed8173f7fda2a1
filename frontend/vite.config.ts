import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The page is served from the executable's embedded asset table (window door) or by the loopback
// server (serve door); both serve it from the root of their origin. In development the window loads
// it from this dev server.
export default defineConfig({
  plugins: [react()],
  base: "/",
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
