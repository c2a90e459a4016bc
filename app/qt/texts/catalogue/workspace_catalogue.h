#pragma once

#include <array>

#include "runtime/catalogue_key.h"

namespace quandrel {

// The workspace page: its title and hints, the sidebar, the arrangement, This Computer and the pieces every page
// shares.
inline constexpr auto kWorkspaceCatalogue = std::to_array<CatalogueEntry>({
    {"Workspace arrangement"},
    {"Settings"},
    {"Block control of this computer from all other computers"},
    {"Immediately stops incoming pointer, keyboard and shared-app control, Keep Awake requests and remote updates. "
     "Your individual permissions are kept. You can still control other computers; screen viewing and clipboard/files "
     "have their own permissions."},
    {"Workspace"},
    {"Quandrel is active"},
    {"Quandrel is paused"},
    {"This Computer"},
    {"Rename this computer"},
    {"Computer name"},
    {"Changes this computer\u2019s name in Quandrel, not its host name. Paired computers see it unless they set their "
     "own alias."},
    {"Reset Name"},
    {"Cancel"},
    {"Save"},
    {"Keep Awake"},
    {"Keep this computer and its display awake while Quandrel is active, even when other computers are offline. You "
     "can also change this from an authorized paired computer. Does not override manual sleep, lid closure or screen "
     "lock."},
    {"Automatically enabled for closed-lid screen sharing."},
    {"Active on this computer"},
    {"Enabled, but the system has not confirmed Keep Awake."},
    {"The power helper needs an administrator's approval and external power. It temporarily blocks manual sleep and "
     "restores normal sleep when protection is no longer needed or Quandrel stops."},
    {"Set Up Closed-Lid Protection"},
    {"Use separate app focus during remote control"},
    {"Focus Quandrel while controlling another computer so the previous app\u2019s shortcut exclusions do not apply. "
     "Restore the previous app when you return, unless you switched apps yourself. Applies to screen sharing and "
     "pointer-only control. Shared-app windows already have their own focus."},
    {"Connected"},
    {"Reconnecting"},
    {"Your workspace"},
    {"Drag each computer to where it sits on your desk. Move through the matching edge to control it."},
    {"Start Pairing"},
    {"Your displays follow this desktop's display arrangement. Place other computers beyond them."},
    {"Display Settings"},
    {"Start pairing to build your workspace."},
    {"Select a computer to see its connection and sharing options."},
    {"Move above left"},
    {"Move above"},
    {"Move above right"},
    {"Move left"},
    {"Move right"},
    {"Move below left"},
    {"Move below"},
    {"Move below right"},
    {"Move above far left"},
    {"Move above far right"},
    {"Move far left"},
    {"Move far right"},
    {"Move below far left"},
    {"Move below far right"},
    {"The workspace layout could not be saved."},
    {"The mirrored workspace layout could not be saved."},
    // The cells of the arrangement, as the placements name them.
    {"Above left"},
    {"Above"},
    {"Above right"},
    {"Left"},
    {"Right"},
    {"Below left"},
    {"Below"},
    {"Below right"},
    {"Above far left"},
    {"Above far right"},
    {"Far left"},
    {"Far right"},
    {"Below far left"},
    {"Below far right"},
    {"Position %@, %@"},
    {"Move to position %@, %@"},
    {"Scroll the arrangement sideways"},
    {"Scroll the arrangement"},
    {"Drag to match your desk \u00B7 drop on another computer to swap"},
    {"This computer"},
    {"Attached display"},
    {"Offline"},
    {"From %@ to %@"},
    {"More information"},
});

}  // namespace quandrel
