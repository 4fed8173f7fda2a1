// @vitest-environment node
// Making things from a name against the stand-in: a workspace whose address is taken gets a
// random ending; a channel is deleted only while empty; a server template renders.
import { afterAll, beforeAll, expect, test } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import { renderTemplate } from "../rules/templateRender";
import { createOrganization, deleteVaultForEveryone, getTemplateBundle, listTemplates, signIn } from "./endpoints";
import { withFreeAddress } from "./freeAddress";
import { studioTemplate } from "./testing/templateFixture";
import { ServerClient } from "./serverClient";

let standin: Standin;
let client: ServerClient;

beforeAll(async () => {
  standin = await startStandin();
  standin.state.addUser({ email: "ada@example.test", password: "pw" });
  client = new ServerClient({ baseUrl: standin.url });
  await signIn(client, { email: "ada@example.test", password: "pw" });
});
afterAll(() => standin.stop());

test("a workspace named like another gets the next free address", async () => {
  const make = (name: string) =>
    withFreeAddress(name, (slug) => createOrganization(client, { name, slug }) as Promise<{ slug: string }>);
  expect((await make("Marketing & Sales")).slug).toBe("marketing-sales");
  expect((await make("Marketing  Sales")).slug).toMatch(/^marketing-sales-[a-z0-9]{4}$/);
});

test("a channel is deleted for everyone only while nothing is in it", async () => {
  const ada = standin.state.userByEmail("ada@example.test")!;
  const org = standin.state.addOrg({ name: "Lab", ownerId: ada.id });
  const full = standin.state.addVault({ organizationId: org.id, name: "Full" });
  standin.state.addNote({ vaultId: full.id, relPath: "a.md" });
  await expect(deleteVaultForEveryone(client, full.id, { onlyIfEmpty: true })).rejects.toMatchObject({
    status: 409,
    body: { code: "vault_not_empty" },
  });
  const empty = standin.state.addVault({ organizationId: org.id, name: "Empty" });
  await deleteVaultForEveryone(client, empty.id, { onlyIfEmpty: true });
  expect(standin.state.vaults.has(empty.id)).toBe(false);
  await expect(deleteVaultForEveryone(client, empty.id, { onlyIfEmpty: true })).rejects.toMatchObject({ status: 404 });
});

test("a server template is listed, read and rendered", async () => {
  const bundle = studioTemplate();
  standin.state.templates.set("studio", bundle);
  expect((await listTemplates(client)).templates).toEqual([
    expect.objectContaining({ id: "studio", name: "Studio", summary: "", status: "ready", visibility: "listed" }),
  ]);
  const out = renderTemplate(await getTemplateBundle(client, "studio"), { name: "Acme" });
  expect(out.files).toEqual([{ path: "Home.md", content: "# Acme\n" }]);
  expect(out.landing).toBe("Home.md");
});
