import { renderTemplate } from "../../rules/templateRender";
import { loadStarterPack, starterPackIds, type StarterPackId } from "../../rules/starterPacks";
import { PRODUCT_NAME } from "../common/product";
import { dialogSlot, useDialogRequest } from "../dialogs/dialogSlot";
import { CreateWorkspaceDialog, type RenderLocalTemplate } from "./CreateWorkspaceDialog";

/** A workspace kept here starts from a carried template: its files rendered for the first channel. */
const renderCarried: RenderLocalTemplate = async (id, channelName) => {
  if (!(starterPackIds as readonly string[]).includes(id)) throw new Error(`The template ${id} is not carried here.`);
  const bundle = await loadStarterPack(id as StarterPackId, PRODUCT_NAME);
  return renderTemplate(bundle, { name: channelName }).files;
};

/** Each request's own dialog, so that a new request starts the dialog afresh. */
const keys = new WeakMap<object, number>();
let nextKey = 0;

/** Where the shell shows the create-a-workspace dialog while the dialog slot asks for it. */
export function WorkspaceCreationSlot() {
  const request = useDialogRequest();
  if (request?.kind !== "create-organisation") return null;
  if (!keys.has(request)) keys.set(request, ++nextKey);
  const close = () => dialogSlot.close(request);
  return (
    <CreateWorkspaceDialog key={keys.get(request)} onDone={close} onClose={close} renderTemplate={renderCarried} />
  );
}
