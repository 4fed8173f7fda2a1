/**
 * What the Bases of the pane read from the open channel: the Base page of a `.base` file and the
 * Base embeds of a note share it. Pictures come through the channel's file addresses; a view's
 * outside links open only for the schemes the editor opens outside.
 */
import { baseNotes, readBase } from "../../bases/baseData";
import type { BaseSource } from "../../bases/baseEmbedTarget";
import { opensOutside } from "../../editor/hiddenMarks";
import { mapTile } from "../../native/commands";
import { openUrl } from "../../native/shellHelpers";
import type { AppStoreApi } from "../../store/appStore";
import { oncePerTurn, type LocalFileUrls } from "./localFiles";

/**
 * The Base source of the note at `thisPath` in the channel at `epoch`; `arrived` is called once
 * for the picture addresses asked for that come together. `mapsMode` is read from the store each
 * time.
 */
export function paneBaseSource(
  store: AppStoreApi,
  epoch: number,
  files: LocalFileUrls,
  thisPath: string,
  arrived: () => void,
): BaseSource & { open(path: string): void } {
  const arrivedOnce = oncePerTurn(arrived);
  return {
    get mapsMode() {
      return store.getState().mapsMode;
    },
    thisPath,
    readBase: (path) => readBase(path, epoch),
    notes: () => baseNotes(epoch),
    open: (path) => void store.getState().openNoteByPath(path),
    asset: (path) => files.now(path.replace(/^\/+/, ""), arrivedOnce),
    tiles: { load: mapTile },
    openExternal: (url) => {
      if (opensOutside(url)) void openUrl(url).catch(() => undefined);
    },
  };
}
