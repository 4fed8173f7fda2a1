// Damage made to a closed channel index on disk for the tests that show how the program gets
// past it: whole pages overwritten, found by the sqlite3 shell's dbstat table.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

/** Runs `sql` on the database `file` through the sqlite3 shell; answers its output, trimmed. */
export function sqlite(file, sql) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', file, sql], { encoding: 'utf8' }).trim();
}

/** The page size written in the file's header. */
export function pageSize(file) {
  const size = fs.readFileSync(file).subarray(16, 18).readUInt16BE(0);
  return size === 1 ? 65536 : size;
}

/** Overwrites page `page` (counted from 0) of `file` with zeros. */
export function zeroPage(file, page) {
  const bytes = fs.readFileSync(file);
  const size = pageSize(file);
  bytes.fill(0, page * size, (page + 1) * size);
  fs.writeFileSync(file, bytes);
}

/**
 * Zeroes every page of `table` but its first leaf, the one an open reads: damage that only a later
 * read, or a check of the whole file, meets.
 */
export function damageAllButFirstLeaf(file, table) {
  const pages = sqlite(file, `SELECT pageno FROM dbstat WHERE name = '${table}' AND pagetype IN ('leaf', 'overflow') ORDER BY path`)
    .split('\n')
    .map(Number);
  assert.ok(pages.length > 1, `${table} fits in one page; make the notes larger`);
  for (const page of pages.slice(1)) zeroPage(file, page - 1);
}
