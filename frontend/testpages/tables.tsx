// The table widget on a real note: a cell edited in the widget is written to the file.
import { tables } from "../src/editor/tables/tables";
import { mountNoteEditor } from "./noteEditor";

void mountNoteEditor(() => tables());
