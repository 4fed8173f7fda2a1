/** The page's one open-note host: the note on screen's bridge, opened and closed by the note pane. */
import { OpenNoteHost } from "../../bridge/openNoteHost";
import { keepRefusedEdits } from "./refusedEditsKeeper";

export const paneNotes = new OpenNoteHost(undefined, {}, keepRefusedEdits);
