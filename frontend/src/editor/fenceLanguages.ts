/**
 * The languages a fenced code block can name, by the first word of its fence info (compared in
 * lower case against each name and its aliases). Each loads its language pack on first use.
 */
import { LanguageDescription } from "@codemirror/language";
import { languages } from "@codemirror/language-data";

/** Each fence language: its name, its aliases, and the pack (by its name in the language data) it loads. */
const table: { name: string; alias: string[]; pack: string }[] = [
  { name: "javascript", alias: ["js", "mjs", "cjs", "node", "jsx"], pack: "JSX" },
  { name: "typescript", alias: ["ts", "tsx"], pack: "TSX" },
  { name: "python", alias: ["py"], pack: "Python" },
  { name: "rust", alias: ["rs"], pack: "Rust" },
  { name: "json", alias: ["jsonc"], pack: "JSON" },
  { name: "yaml", alias: ["yml"], pack: "YAML" },
  { name: "sql", alias: ["postgres", "postgresql", "mysql", "sqlite"], pack: "SQL" },
  { name: "css", alias: [], pack: "CSS" },
  { name: "html", alias: ["htm"], pack: "HTML" },
  { name: "markdown", alias: ["md"], pack: "Markdown" },
  { name: "go", alias: ["golang"], pack: "Go" },
  { name: "java", alias: [], pack: "Java" },
  { name: "cpp", alias: ["c", "c++", "h", "hpp"], pack: "C++" },
  { name: "shell", alias: ["bash", "sh", "zsh", "console", "shellsession"], pack: "Shell" },
];

/** The fence languages as CodeMirror language descriptions. */
const fenceLanguages: readonly LanguageDescription[] = table.map(({ name, alias, pack }) => {
  const data = languages.find((l) => l.name == pack)!;
  return LanguageDescription.of({ name, alias, load: () => data.load() });
});

/** The fence info's first word in lower case ("" when there is none). */
export function fenceWord(info: string): string {
  return info.trim().split(/\s+/, 1)[0].toLowerCase();
}

/** The language a fence info names, or null. */
export function fenceLanguage(info: string): LanguageDescription | null {
  const word = fenceWord(info);
  if (!word) return null;
  return fenceLanguages.find((l) => l.name == word || l.alias.includes(word)) ?? null;
}
