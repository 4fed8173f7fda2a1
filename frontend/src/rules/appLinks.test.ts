// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  NOT_AN_ADDRESS,
  PLAIN_HTTP_REFUSED,
  noteLinkFor,
  normaliseServerAddress,
  parseInviteLink,
  parseNoteLink,
  serverLabel,
} from "./appLinks";

describe("shared-note links", () => {
  it.each([
    ["orvekvault://note/org1/doc1", { orgId: "org1", docId: "doc1" }],
    ["orvekvault-dev://note/org1/doc1", { orgId: "org1", docId: "doc1" }],
    ["orvekvault:///note/org1/doc1", { orgId: "org1", docId: "doc1" }],
    ["  orvekvault://note/my%20org/d%2F1  ", { orgId: "my org", docId: "d/1" }],
    ["https://web.example/app/open/note/o/d?x=1#top", { orgId: "o", docId: "d" }],
    ["http://web.example/open/x/open/note/o/d/rest", { orgId: "o", docId: "d" }],
    ["orvekvault://note/org1", null],
    ["orvekvault://note/org1/doc1/extra", null],
    ["orvekvault://invite/abc?server=https://x.example", null],
    ["orvekvault://note/%E0%A4%A/doc", null],
    ["https://web.example/open/note/o", null],
    ["https://web.example/open/note/o/d/open/x", null],
    ["ftp://web.example/open/note/o/d", null],
    ["otherapp://note/o/d", null],
    ["not a link", null],
  ])("%j reads as %j", (text, expected) => {
    expect(parseNoteLink(text)).toEqual(expected);
  });

  it("makes links that read back, keeping the web base's path", () => {
    const link = { orgId: "a b", docId: "c/d" };
    expect(parseNoteLink(noteLinkFor(link))).toEqual(link);
    const web = noteLinkFor(link, "https://web.example/app//?q=1#f");
    expect(web).toBe("https://web.example/app/open/note/a%20b/c%2Fd");
    expect(parseNoteLink(web)).toEqual(link);
  });
});

describe("invitation links", () => {
  const id128 = "a".repeat(128);
  it.each([
    [
      "orvekvault://invite/inv_1.x-y?server=https://sync.example/base/",
      { invitationId: "inv_1.x-y", server: "https://sync.example/base" },
    ],
    ["orvekvault-dev://invite/abc?server=sync.example", { invitationId: "abc", server: "https://sync.example" }],
    [
      `orvekvault://invite/${id128}?server=http://127.0.0.1:9000`,
      { invitationId: id128, server: "http://127.0.0.1:9000" },
    ],
    ["https://sync.example/team/invite/abc", { invitationId: "abc", server: "https://sync.example/team" }],
    ["http://localhost:8080/invite/abc/", { invitationId: "abc", server: "http://localhost:8080" }],
    [`orvekvault://invite/${id128}a?server=https://sync.example`, null],
    ["orvekvault://invite/bad%20id?server=https://sync.example", null],
    ["orvekvault://invite/abc", null],
    ["orvekvault://invite/abc?server=http://sync.example", null],
    ["http://sync.example/invite/abc", null],
    ["https://sync.example/invite/abc/more", null],
    ["orvekvault://note/o/d", null],
    ["", null],
  ])("%j reads as %j", (text, expected) => {
    expect(parseInviteLink(text)).toEqual(expected);
  });

  it("reads a server address with a path from its encoded parameter", () => {
    const link = { invitationId: "abc", server: "https://sync.example/base" };
    const text = `orvekvault://invite/${link.invitationId}?server=${encodeURIComponent(link.server)}`;
    expect(parseInviteLink(text)).toEqual(link);
  });
});

describe("server addresses", () => {
  it.each([
    ["  sync.example/base//  ", { ok: true, url: "https://sync.example/base" }],
    ["HTTPS://Sync.Example:8443", { ok: true, url: "https://sync.example:8443" }],
    ["http://[::1]:3000/", { ok: true, url: "http://[::1]:3000" }],
    ["http://localhost", { ok: true, url: "http://localhost" }],
    ["http://sync.example", { ok: false, error: PLAIN_HTTP_REFUSED }],
    ["ftp://sync.example", { ok: false, error: NOT_AN_ADDRESS }],
    ["https://", { ok: false, error: NOT_AN_ADDRESS }],
    ["", { ok: false, error: NOT_AN_ADDRESS }],
  ])("%j → %j", (text, expected) => {
    expect(normaliseServerAddress(text)).toEqual(expected);
  });

  it("shows an address as its host and path", () => {
    expect(serverLabel("https://sync.example:8443/base/")).toBe("sync.example:8443/base");
  });
});
