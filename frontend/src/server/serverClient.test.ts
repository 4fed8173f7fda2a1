// @vitest-environment node
// The REST client against the stand-in: its request pipeline and how each failure maps.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import { getSession, listVaults, signIn } from "./endpoints";
import {
  ApiError,
  ServerClient,
  ServerCheckError,
  isDefinitiveRefusal,
  isNetworkError,
  retryAfterMs,
  withTypeQuery,
} from "./serverClient";

let standin: Standin;
let client: ServerClient;

beforeAll(async () => {
  standin = await startStandin();
  standin.state.addUser({ email: "ada@example.test", password: "pw", name: "Ada" });
  client = new ServerClient({ baseUrl: `${standin.url}/` });
  await signIn(client, { email: "ada@example.test", password: "pw" });
});
afterAll(() => standin.stop());

describe("the channel list", () => {
  test("says who has full access, who may delete and whether the channel is empty", async () => {
    const { state } = standin;
    const owner = state.userByEmail("ada@example.test")!;
    const org = state.addOrg({ name: "Lab", ownerId: owner.id });
    const member = state.addUser({ email: "bo@example.test", password: "pw" });
    const manager = state.addUser({ email: "cy@example.test", password: "pw" });
    state.addMember(org.id, member.id);
    state.addMember(org.id, manager.id);
    const vault = state.addVault({ organizationId: org.id, name: "Plans" });
    const share = { resourceType: "vault", resourceId: vault.id, principalType: "user", permission: "manage" };
    state.shares!.set("s1", { id: "s1", ...share, principalId: manager.id });
    const seen = async (email: string) => {
      const c = new ServerClient({ baseUrl: `${standin.url}/` });
      await signIn(c, { email, password: "pw" });
      const { fullAccess, canDelete, empty } = (await listVaults(c)).find((v) => v.id === vault.id)!;
      return { fullAccess, canDelete, empty };
    };
    expect(await seen("ada@example.test")).toEqual({ fullAccess: true, canDelete: true, empty: true });
    expect(await seen("bo@example.test")).toEqual({ fullAccess: false, canDelete: false, empty: true });
    expect(await seen("cy@example.test")).toEqual({ fullAccess: true, canDelete: false, empty: true });
    state.addNote({ vaultId: vault.id, relPath: "Plan.md" });
    expect((await seen("bo@example.test")).empty).toBe(false);
  });
});

const failureOf = async (p: Promise<unknown>) =>
  p.then(
    () => null,
    (e: unknown) => e,
  );

describe("error mapping", () => {
  test.each([
    { name: "401", fault: { status: 401, message: "Authentication required" }, status: 401, definitive: true },
    { name: "403", fault: { status: 403, code: "no_access", message: "No access" }, status: 403, definitive: true },
    { name: "404", fault: { status: 404, message: "Channel not found" }, status: 404, definitive: true },
    { name: "409 with a code", fault: { status: 409, code: "folder_changed" }, status: 409, definitive: true },
    { name: "500", fault: { status: 500 }, status: 500, definitive: false },
    {
      name: "502 with an HTML body",
      fault: { status: 502, body: "<html>bad gateway</html>", headers: { "content-type": "text/html" } },
      status: 502,
      definitive: false,
    },
  ])("$name", async ({ fault, status, definitive }) => {
    const remove = standin.faults.set("GET /api/vaults", fault);
    const error = await failureOf(listVaults(client));
    remove();
    expect(error).toBeInstanceOf(ApiError);
    const e = error as ApiError;
    expect(e.status).toBe(status);
    expect(e.retryAfterMs).toBeNull();
    expect(isDefinitiveRefusal(e)).toBe(definitive);
    if (fault.message) expect(e.message).toBe(fault.message);
    if ("code" in fault) expect((e.body as { code: string }).code).toBe(fault.code);
    if (status === 502) expect([e.message, e.body]).toEqual(["HTTP 502", "<html>bad gateway</html>"]);
  });

  test("a 429 carries its retry-after in ms and is not final", async () => {
    const remove = standin.faults.set("GET /api/vaults", { retryAfter: 3 });
    const e = (await failureOf(listVaults(client))) as ApiError;
    remove();
    expect([e.status, e.retryAfterMs, isDefinitiveRefusal(e)]).toEqual([429, 3000, false]);
  });

  test("a slow answer past the time-out fails with the fetch's own error, not an ApiError", async () => {
    const remove = standin.faults.set("GET /api/vaults", { delayMs: 2_000 });
    const error = await failureOf(client.request("GET", "/api/vaults", { timeoutMs: 100 }));
    remove();
    expect(error).not.toBeInstanceOf(ApiError);
    expect((error as Error).name).toMatch(/TimeoutError|AbortError/);
    expect(isDefinitiveRefusal(error)).toBe(false);
  });

  test("an expired session reads as no session; other routes answer 401", async () => {
    const other = new ServerClient({ baseUrl: standin.url, token: "not-a-session" });
    expect(await getSession(other)).toBeNull();
    expect(((await failureOf(listVaults(other))) as ApiError).status).toBe(401);
  });
});

describe("pipeline", () => {
  test("requests carry the bearer token, the client id and the type query on note paths", async () => {
    await failureOf(client.request("GET", "/api/notes", { query: { vaultId: "v1", absent: undefined } }));
    const seen = standin.requests.at(-1)!;
    expect(seen.auth).toBe(true);
    expect(seen.query).toBe("?noteTypes=2&fileTypes=3&vaultId=v1");
    expect(withTypeQuery("/api/vaults/x/pictures")).toBe("/api/vaults/x/pictures?noteTypes=2&fileTypes=3");
    expect(withTypeQuery("/api/vaults/x")).toBe("/api/vaults/x");
  });

  test("retry-after readings", () => {
    expect([retryAfterMs("0.2"), retryAfterMs("3"), retryAfterMs("600"), retryAfterMs("-1")]).toEqual([
      1000,
      3000,
      120000,
      null,
    ]);
    expect(retryAfterMs("Wed, 21 Oct 2015 07:28:00 GMT")).toBeNull();
  });

  test("health: a sync server, a wrong server, an unreachable one", async () => {
    await client.health();
    const remove = standin.faults.set("GET /health", { status: 200, body: { ok: false } });
    expect(await failureOf(client.health())).toMatchObject({ kind: "wrong-server" });
    remove();
    const down = standin.faults.set("GET /health", { status: 503 });
    expect(await failureOf(client.health())).toMatchObject({ kind: "unreachable" });
    down();
    const e = await failureOf(client.health("http://127.0.0.1:9"));
    expect(e).toBeInstanceOf(ServerCheckError);
    expect((e as ServerCheckError).kind).toBe("unreachable");
  });

  test("network errors are told by their message", () => {
    expect(isNetworkError(new TypeError("Failed to fetch"))).toBe(true);
    expect(isNetworkError(new TypeError("NetworkError when attempting"))).toBe(true);
    expect(isNetworkError(new Error("Failed to fetch"))).toBe(false);
  });

  test.each(["/api/x.png?v=ABC", "/api/../session", "/api/orgs/../../me", "/api/./x.png", "/api/orgs/..?v=ab"])(
    "the image path %s is refused before any request",
    async (path) => {
      const before = standin.requests.length;
      expect(((await failureOf(client.fetchImage(path))) as ApiError).status).toBe(0);
      expect(standin.requests.length).toBe(before);
    },
  );
});
