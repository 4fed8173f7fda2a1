import { renderTemplate } from "../../rules/templateRender";
import { loadStarterPack, starterPackIds, type StarterPackId } from "../../rules/starterPacks";
import { PRODUCT_NAME } from "../product";
import { useApp, useAppStore } from "../storeContext";
import { CreateWorkspaceDialog, type RenderLocalTemplate } from "./CreateWorkspaceDialog";

/** A workspace kept here starts from a carried template: its files rendered for the first channel. */
const renderCarried: RenderLocalTemplate = async (id, channelName) => {
  if (!(starterPackIds as readonly string[]).includes(id)) throw new Error(`The template ${id} is not carried here.`);
  const bundle = await loadStarterPack(id as StarterPackId, PRODUCT_NAME);
  return renderTemplate(bundle, { name: channelName }).files;
};

/** Where the shell shows the create-a-workspace dialog while the store asks for it. */
export function WorkspaceCreationSlot() {
  const store = useAppStore();
  const asked = useApp((s) => s.workspaceCreation);
  if (asked === null) return null;
  const close = () => store.getState().clearWorkspaceCreation();
  return <CreateWorkspaceDialog key={asked} onDone={close} onClose={close} renderTemplate={renderCarried} />;
}
