// The note tools' test page against a stand-in: Ada with one workspace, channel and synced note.
import { startStandin } from "../standin/server.mjs";
import { openTestPage } from "./fixtures.mjs";

export async function openNoteTools(page, serve) {
  const standin = await startStandin();
  const ada = standin.state.addUser({ email: "ada@example.com", name: "Ada" });
  const org = standin.state.addOrg({ name: "Team", ownerId: ada.id });
  const vault = standin.state.addVault({
    organizationId: org.id,
    name: "Notes",
  });
  const { docId } = standin.state.addNote({
    vaultId: vault.id,
    relPath: "Plan.md",
  });
  const session = standin.signIn(ada.email);
  const query = new URLSearchParams({
    server: standin.url,
    session,
    vault: vault.id,
    org: org.id,
    doc: docId,
    path: "Plan.md",
  });
  const open = () => openTestPage(page, serve, "notetools", `&${query}`);
  return { standin, session, docId, orgId: org.id, open };
}
