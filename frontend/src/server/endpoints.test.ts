// @vitest-environment node
// Endpoint operations whose answers the client shapes itself, against the stand-in.
import { afterAll, beforeAll, expect, test } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import { createNote, deleteNote, getSession, listOrganizations, signIn } from "./endpoints";
import { ServerClient } from "./serverClient";

let standin: Standin;
let client: ServerClient;
let vaultId: string;

beforeAll(async () => {
  standin = await startStandin();
  const ada = standin.state.addUser({ email: "ada@example.test", password: "pw" });
  const org = standin.state.addOrg({ name: "Lab", ownerId: ada.id });
  vaultId = standin.state.addVault({ organizationId: org.id, name: "Notes" }).id;
  client = new ServerClient({ baseUrl: standin.url });
  await signIn(client, { email: "ada@example.test", password: "pw" });
});
afterAll(() => standin.stop());

test("createNote tells a new note (201) from one that existed (200)", async () => {
  const body = { vaultId, relPath: "a.md", title: "a", folderId: null, docId: "d-1" };
  expect((await createNote(client, body)).created).toBe(true);
  expect((await createNote(client, body)).created).toBe(false);
});

test("deleteNote sends an expected revision only when given", async () => {
  await deleteNote(client, "d-1");
  expect(standin.requests.at(-1)!.query).toBe("?noteTypes=2&fileTypes=3");
  await expect(deleteNote(client, "d-1", { expectedRevision: 3 })).rejects.toMatchObject({ status: 404 });
  expect(standin.requests.at(-1)!.query).toContain("expectedRevision=3");
});

test("listOrganizations keeps the first of each id; getSession without a token sends nothing", async () => {
  const twice = standin.faults.set("GET /api/orgs/mine", {
    status: 200,
    body: {
      organisations: [
        { id: "o1", name: "A" },
        { id: "o1", name: "B" },
      ],
    },
  });
  expect(await listOrganizations(client)).toEqual([{ id: "o1", name: "A" }]);
  twice();
  const fallback = standin.faults.set("GET /api/orgs/mine", { status: 404 });
  const older = standin.faults.set("GET /api/auth/organization/list", { status: 200, body: [{ id: "o2" }] });
  expect(await listOrganizations(client)).toEqual([{ id: "o2" }]);
  fallback();
  older();
  const before = standin.requests.length;
  expect(await getSession(new ServerClient({ baseUrl: standin.url }))).toBeNull();
  expect(standin.requests.length).toBe(before);
});
