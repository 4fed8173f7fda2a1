/**
 * Channel folders on this computer, assembled: the store's folder actions are those of a channel
 * folder's name and place (channelFolderRename), a workspace folder's name (workspaceFolderRename),
 * detaching a folder (folderDetach), removing and deleting channels (channelRemoval) and leaving
 * or deleting a workspace (workspaceLeaving). One folder rename runs at a time in the page; opening
 * or switching channels waits for it. Owns nothing else; may call only those modules.
 */
import { channelFolderRenameActions, type ChannelFolderRenameActions } from "./channelFolderRename";
import { channelRemovalActions, type ChannelRemovalActions } from "./channelRemoval";
import { detachActions, type DetachActions } from "./folderDetach";
import type { FolderWork } from "./folderWork";
import { workspaceFolderRenameActions, type WorkspaceFolderRenameActions } from "./workspaceFolderRename";
import { workspaceLeavingActions, type WorkspaceLeavingActions } from "./workspaceLeaving";

/** The store actions on channel folders. */
export type ChannelFolderActions = ChannelFolderRenameActions &
  WorkspaceFolderRenameActions &
  DetachActions &
  ChannelRemovalActions &
  WorkspaceLeavingActions;

/** Builds the channel-folder actions over the shared folder work. */
export function channelFolderActions(w: FolderWork): ChannelFolderActions {
  return {
    ...channelFolderRenameActions(w),
    ...workspaceFolderRenameActions(w),
    ...detachActions(w),
    ...channelRemovalActions(w),
    ...workspaceLeavingActions(w),
  };
}
