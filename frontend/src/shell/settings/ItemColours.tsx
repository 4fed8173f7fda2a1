import { itemColourPalette } from "../../rules/itemColours";
import { useApp, useAppStore } from "../common/storeContext";
import { colourRows } from "./channelGeneral";
import { SwatchRow } from "./widgets";

/** The Folder and note colours section: a swatch row per folder and note of the loaded tree. */
export function ItemColours({ name, synced }: { name: string | null; synced: boolean }) {
  const store = useAppStore();
  const tree = useApp((s) => s.tree);
  const colours = useApp((s) => s.itemColors);
  const coloured = Object.keys(colours);
  return (
    <section className="settings-section" aria-labelledby="item-colours-heading">
      <h3 id="item-colours-heading">Folder and note colours{name ? ` in ${name}` : ""}</h3>
      {tree === null ? (
        <p>Open a channel to colour its folders and notes.</p>
      ) : (
        <>
          <p>
            {synced
              ? `Everyone who can open ${name ?? "this channel"} sees these colours. `
              : "Kept on this computer, for this channel. "}
            Click a swatch to tint that folder or note in the sidebar.
          </p>
          <div className="colour-rows">
            {colourRows(tree.children).map((row) => (
              <div
                key={row.path}
                className="colour-row"
                role="group"
                aria-label={row.label}
                style={{ paddingLeft: 12 + 16 * row.depth }}
              >
                <span className="colour-row-name">{row.label}</span>
                <SwatchRow
                  colours={[...itemColourPalette]}
                  chosen={colours[row.path] ?? null}
                  noneLabel="Default"
                  onChoose={(id) => store.getState().setItemColor(row.path, id)}
                />
              </div>
            ))}
          </div>
          {coloured.length > 0 ? (
            <button
              type="button"
              onClick={() => {
                for (const path of coloured) store.getState().setItemColor(path, null);
              }}
            >
              Clear all colours ({coloured.length})
            </button>
          ) : null}
        </>
      )}
    </section>
  );
}
