// The note header on a real note: the properties panel edits the frontmatter of the file, and the
// inline title renames it through the host.
import { Compartment } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { noteExists, renamePath } from "../src/native/commands";
import type { HeaderOptions } from "../src/editor/properties/header";
import { createEditorState } from "../src/editor/editorSetup";
import { propertiesMode } from "../src/editor/properties/propertiesMode";
import { propertyTypes } from "../src/editor/properties/propertyTypes";
import { currentPath, mountNoteEditor, pageNote, saveNote } from "./tablesNoteEditor";

const modeCompartment = new Compartment();
let view: EditorView;

function header(path: string, epoch: number): HeaderOptions {
  return {
    path,
    mode: "visible",
    modeCompartment,
    setPropertiesMode: (mode) => view.dispatch({ effects: modeCompartment.reconfigure(propertiesMode.of(mode)) }),
    // The pane's rename: the host moves the file, and the editor follows the note to its new path.
    renameTo: async (to) => {
      try {
        await renamePath(currentPath.value, to, epoch);
      } catch (error) {
        console.warn("rename from inline title failed", error);
        return "That name couldn't be saved.";
      }
      // The pane builds the editor again for the note at its new path.
      currentPath.value = to;
      document.getElementById("path")!.textContent = to;
      const doc = view.state.doc.toString();
      view.setState(createEditorState({ doc, header: header(to, epoch), onChange: saveNote }));
      return null;
    },
    noteExists: (path) => noteExists(path, epoch),
    getPropertyKeys: () => [],
    getPropertyValues: () => [],
  };
}

const { epoch } = pageNote();
const shown = document.createElement("output");
shown.id = "path";
shown.textContent = pageNote().path;
document.body.append(shown);
void propertyTypes.loadPropertyTypes(epoch).then(async () => {
  view = await mountNoteEditor({ header: header(pageNote().path, epoch) });
});
