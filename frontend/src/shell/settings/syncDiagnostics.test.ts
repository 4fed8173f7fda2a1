// @vitest-environment node
import { describe, expect, it } from "vitest";
import { diagnosticsText, type DiagnosticInputs } from "./syncDiagnostics";

const synced: DiagnosticInputs = {
  version: "0.6.2",
  platform: "Mozilla/5.0 (X11; Linux x86_64)",
  host: "sync.example.com",
  channel: "Plans",
  orgId: "org-1",
  channelId: "v-1",
  verdict: "attention",
  headline: "1 note is not on the server",
  detail: "Last confirmed just now.",
  counts: { total: 2, synced: 1, pending: 0, failed: 0, unreported: 0, unsynced: 1 },
  stages: [
    { id: "disk", label: "Files on disk", state: "ok", headline: "2 notes", detail: "2 notes in this channel." },
    { id: "server", label: "Remote channel", state: "warn", headline: "1", detail: "1 of 2 notes confirmed." },
  ],
  issues: [
    { severity: "warn", kind: "unregistered", code: null, docId: null, path: "New.md", why: "Only here." },
    { severity: "error", kind: "register-failed", code: "root_frozen", docId: "d-9", path: "Top.md", why: "Locked." },
  ],
  stats: {
    notes: { count: 2, bytes: 2048 },
    folders: 1,
    attachments: { count: 1, bytes: 3 * 1024 * 1024 },
    otherFiles: { count: 0, bytes: 0 },
    tags: 4,
    links: 1234,
    brokenLinks: 1,
    index: { bytes: 98_304 },
    history: { bytes: 512 },
  },
};

describe("the diagnostics", () => {
  it("give every fact of a synced channel one line each", () => {
    expect(diagnosticsText(synced).split("\n")).toEqual([
      "Tavlen channel sync status",
      "app: 0.6.2",
      "platform: Mozilla/5.0 (X11; Linux x86_64)",
      "server: sync.example.com",
      "channel: Plans",
      "org id: org-1",
      "collection id: v-1",
      "",
      "verdict: attention",
      "headline: 1 note is not on the server",
      "Last confirmed just now.",
      "counts:",
      "  total=2 synced=1 pending=0 failed=0 unsynced=1 unreported=0",
      "stages:",
      "  disk [ok] 2 notes: 2 notes in this channel.",
      "  server [warn] 1: 1 of 2 notes confirmed.",
      "issues (2):",
      "  [warn] unregistered code=(none) doc=(none) path=New.md",
      "    Only here.",
      "  [error] register-failed code=root_frozen doc=d-9 path=Top.md",
      "    Locked.",
      "stats:",
      "  notes: 2 (2 KB)",
      "  folders: 1",
      "  attachments: 1 (3.0 MB)",
      "  other files: 0 (0 B)",
      "  tags: 4",
      "  links: 1,234",
      "  broken links: 1",
      "  index: 96 KB",
      "  history: 512 B",
    ]);
  });

  it("say so for a channel kept here with nothing known", () => {
    const text = diagnosticsText({
      ...synced,
      version: null,
      host: null,
      orgId: null,
      channelId: null,
      counts: null,
      issues: [],
      stats: null,
    });
    for (const line of [
      "app: (unknown)",
      "server: (kept on this computer)",
      "org id: (none)",
      "collection id: (none)",
      "counts:\n  (sync is off for this channel)\nstages:",
      "issues (0):\n  (none)\nstats:\n  (not available)",
    ])
      expect(text).toContain(line);
  });
});
