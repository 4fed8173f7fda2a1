// For the channel socket's tests, page test and benchmark: Ada's channel holding notes with
// text, and a mint of channel socket tokens as the page's REST client asks for them.

/** Adds Ada, her workspace and a channel with these notes (relPath → text; "" leaves it empty). */
export function addChannelNotes(standin, notes) {
  const user = standin.state.addUser({
    email: "ada@example.test",
    name: "Ada",
  });
  const org = standin.state.addOrg({ name: "Team", ownerId: user.id });
  const vaultId = standin.state.addVault({
    organizationId: org.id,
    name: "Notes",
  }).id;
  const docIds = Object.entries(notes).map(([relPath, text]) => {
    const { docId } = standin.state.addNote({ vaultId, relPath });
    if (text !== "") standin.docs.setText(docId, text);
    return docId;
  });
  const token = standin.signIn(user.email);
  return {
    userId: user.id,
    vaultId,
    docIds,
    token,
    /** `POST /api/vault-sync-token` {vaultId} with Ada's token; answers the JSON body. */
    async mintVaultSyncToken(id) {
      const res = await fetch(`${standin.url}/api/vault-sync-token`, {
        method: "POST",
        headers: {
          authorization: `Bearer ${token}`,
          "content-type": "application/json",
        },
        body: JSON.stringify({ vaultId: id }),
      });
      return res.json();
    },
  };
}
