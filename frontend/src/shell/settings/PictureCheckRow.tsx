import { dialogSlot } from "../dialogs/dialogSlot";

/** The Pictures section: asks the shell to check the pictures kept at the channel's top level. */
export function PictureCheckRow({ vaultId }: { vaultId: string }) {
  return (
    <section className="settings-section" aria-labelledby="pictures-heading">
      <h3 id="pictures-heading">Pictures at the top of the channel</h3>
      <p>
        Pictures pasted before this version were saved in “attachments” at the top of the channel. Check for any that
        are shown only in folders fewer people can see, and move them beside their notes.
      </p>
      <button type="button" onClick={() => dialogSlot.open({ kind: "picture-check", vaultId })}>
        Check pictures
      </button>
    </section>
  );
}
