/**
 * The document store's manifest and marker kept in the channel's native document store, through
 * the host's commands under the channel's guard.
 */
import { getSyncMarker, listYjsStateVectors, saveYjsStateVectors, setSyncMarker } from "../native/commands";
import type { VaultGuard } from "../native/guard";
import type { ManifestStore, MarkerStore } from "./vaultDocStore";

/** The channel's state vectors (`list_yjs_state_vectors`, `save_yjs_state_vectors`). */
export function hostManifest(guard: VaultGuard): ManifestStore {
  return {
    load: () => listYjsStateVectors(guard),
    save: (rows) => saveYjsStateVectors(rows, guard),
  };
}

/** The channel's sync marker (`get_sync_marker`, `set_sync_marker`, stored only at an unchanged gen). */
export function hostMarker(guard: VaultGuard): MarkerStore {
  return {
    get: async () => {
      const answer = (await getSyncMarker(guard)) as { marker?: unknown; gen?: unknown };
      return {
        marker: typeof answer.marker === "string" ? answer.marker : null,
        gen: typeof answer.gen === "number" ? answer.gen : 0,
      };
    },
    set: (marker, gen) => setSyncMarker(marker, gen, guard),
  };
}
