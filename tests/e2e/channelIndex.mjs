// A channel's index on disk, read as a person with the sqlite3 shell would: its rows of edit history.
import { execFileSync } from "node:child_process";
import path from "node:path";

/** Runs `sql` on the index of the channel in `folder` through the sqlite3 shell; answers its trimmed output. */
export const indexSql = (folder, sql) =>
  execFileSync(
    "sqlite3",
    [
      "-cmd",
      ".timeout 5000",
      path.join(folder, ".context", "index.sqlite"),
      sql,
    ],
    { encoding: "utf8" },
  ).trim();

/** How many rows of edit history the channel's index keeps for the document `docId`. */
export const historyRows = (folder, docId) =>
  Number(
    indexSql(
      folder,
      `SELECT (SELECT count(*) FROM yjs_updates WHERE doc_id = '${docId}') +
              (SELECT count(*) FROM yjs_snapshot WHERE doc_id = '${docId}');`,
    ),
  );
