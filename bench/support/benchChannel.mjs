// The page benchmarks' large channel, written to disk.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// A deterministic channel: 12 top folders of 40 subfolders each, short notes linking each other.
export function writeBenchChannel(folder, count) {
  const NOTES = count;
  let seed = 20261216;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const words = [
    "plan",
    "idea",
    "river",
    "stone",
    "ledger",
    "garden",
    "signal",
    "harbor",
    "meadow",
    "copper",
  ];
  for (let i = 0; i < NOTES; i++) {
    const sub = join(
      folder,
      `Area ${i % 12}`,
      `Topic ${Math.floor(i / 12) % 40}`,
    );
    if (i < 480) mkdirSync(sub, { recursive: true });
    const body = Array.from(
      { length: 40 },
      () => words[next() % words.length],
    ).join(" ");
    writeFileSync(
      join(sub, `Note ${i}.md`),
      `# Note ${i}\n\n${body} [[Note ${next() % NOTES}]] #tag${i % 50}\n`,
    );
  }
}

