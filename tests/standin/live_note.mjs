// For the live-session tests and benchmark: one person with one channel holding one note on a
// stand-in, and a mint of live-session tokens for that person as the page's REST client asks.

/** Adds Ada, her workspace and channel, and the note "a.md"; answers their ids and Ada's token. */
export function addLiveNote(standin) {
  const user = standin.state.addUser({ email: "ada@example.test", name: "Ada" });
  const org = standin.state.addOrg({ name: "Team", ownerId: user.id });
  const vaultId = standin.state.addVault({ organizationId: org.id, name: "Notes" }).id;
  const docId = standin.state.addNote({ vaultId, relPath: "a.md" }).docId;
  const token = standin.signIn(user.email);
  return {
    userId: user.id,
    vaultId,
    docId,
    token,
    /** `POST /api/sync-token` {docId} with Ada's token; answers the JSON body. */
    async mint(id) {
      const res = await fetch(`${standin.url}/api/sync-token`, {
        method: "POST",
        headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
        body: JSON.stringify({ docId: id }),
      });
      return res.json();
    },
  };
}
