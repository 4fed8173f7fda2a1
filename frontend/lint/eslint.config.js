// The page's lint: the recommended JavaScript and TypeScript rules, React's hook rules, and the
// direction of the page's folders: shell → store → {editor, bases, sync, atlas, settings} →
// {bridge, server} → rules → native, never back; styles/ is imported by views (.tsx) only.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";

// Each folder with the folders it must not import: every folder of a level above its own. Folders
// of one level may import each other.
const levels = [
  ["native"],
  ["rules"],
  ["bridge", "server"],
  ["editor", "bases", "sync", "atlas", "settings"],
  ["store"],
  ["shell"],
];
const above = Object.fromEntries(levels.flatMap((level, i) => level.map((f) => [f, levels.slice(i + 1).flat()])));

const restrict = (folder, withStyles) => {
  const patterns = [];
  if (above[folder].length) {
    patterns.push({
      regex: `^\\.\\.?/(\\.\\./)*(${above[folder].join("|")})(/|$)`,
      message: `${folder}/ sits below these folders and must not import them`,
    });
  }
  if (!withStyles) patterns.push({ regex: "(^|/)styles(/|$)", message: "styles are imported by views only" });
  return patterns.length ? { "no-restricted-imports": ["error", { patterns }] } : {};
};

// Views (.tsx) may import styles; modules (.ts) may not.
const folderRules = (folder) => [
  { files: [`src/${folder}/**/*.ts`], ignores: ["src/**/*.test.ts"], rules: restrict(folder, false) },
  { files: [`src/${folder}/**/*.tsx`], ignores: ["src/**/*.test.tsx"], rules: restrict(folder, true) },
];

// The config sits in lint/ beside its tools and runs from the page's folder (`npm run lint`), so its
// paths are that folder's.
export default defineConfig({
  extends: [
    { ignores: ["dist/**", "dist-test/**", "node_modules/**", "lint/**"] },
    js.configs.recommended,
    tseslint.configs.recommended,
    { files: ["**/*.{ts,tsx}"], rules: { "no-undef": "off" } },
    {
      files: ["src/**/*.tsx"],
      plugins: { "react-hooks": reactHooks },
      rules: { "react-hooks/rules-of-hooks": "error", "react-hooks/exhaustive-deps": "error" },
    },
    { rules: { "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }] } },
    ...Object.keys(above).flatMap(folderRules),
  ],
});
