// The table widget on a real note in the note editor: a cell edited in the widget is written to
// the file.
import { mountNoteEditor } from "./tablesNoteEditor";

void mountNoteEditor({});
