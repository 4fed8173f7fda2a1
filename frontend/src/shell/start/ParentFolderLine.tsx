import { pickFolder } from "../../native/commands";

/**
 * The line "In {folder}" of a dialog that makes something in a folder, with a link button that
 * picks another folder, starting from that one; a pick that is cancelled or fails changes nothing.
 */
export function ParentFolderLine({
  folder,
  unset,
  label,
  onChosen,
}: {
  folder: string | null;
  /** Shown in place of the folder while there is none. */
  unset: string;
  label: string;
  onChosen(path: string): void;
}) {
  return (
    <p>
      In {folder ?? unset}{" "}
      <button
        type="button"
        className="link"
        onClick={async () => {
          const chosen = await pickFolder(folder ?? undefined).catch(() => null);
          if (chosen) onChosen(chosen);
        }}
      >
        {label}
      </button>
    </p>
  );
}
