/*
 * Puts the agent's menu into the desktop tray over the session bus. One object answers the tray
 * item's properties and another serves the menu protocol, and both are bound to one shared Core.
 * Bus handlers read the Core's layout on the serving thread with the connection held. The menu is
 * validated and its items are performed only on the main queue: handlers hand that work over with
 * async tasks holding a weak pointer, and the main queue reaches the layout back through bus.use.
 * show publishes a layout and registers the item when a watcher is present, and a watch on the
 * watcher's name offers the item again whenever a host starts. A lost connection makes forget drop
 * every slot and waiting question, and a new one gets the objects, name and watch again from
 * offer.
 */
#include "platform/linux/status_notifier_item.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/dispatch.h"
#include "platform/linux/bus.h"
#include "platform/linux/console.h"
#include "platform/utf8.h"

namespace stillmoor::platform {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherOwnerMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kTitle = "Stillmoor Blocker";
// A padlock of the desktop's icon theme; a tray whose theme lacks it draws the pixmap.
constexpr const char* kIconName = "security-high";
// Pixels per side of the drawn icon, so the pixmap holds 22 × 22 × 4 = 1936 bytes.
constexpr int kPixmapSize = 22;
// Bounds on what one request may make the agent hold or walk.
constexpr std::size_t kMostWaitingShows = 32;
// Caps the ids read from one "ai" argument and the events taken from one EventGroup call; any
// beyond the cap are ignored, not refused.
constexpr std::size_t kMostIdsPerRequest = 4096;
// Tool tips are cut to at most this many bytes.
constexpr std::size_t kLongestToolTip = 4096;

// The padlock at `size` pixels square, as ARGB32 in network byte order, the form trays take; its
// edges are smoothed by sampling each pixel 4 by 4 times.
std::vector<std::uint8_t> padlockPixmap(int size) {
    // The padlock in unit coordinates, with y growing downward. The shackle is the upper half of a
    // ring around (0.5, 0.42), and the legs at x 0.21–0.31 and 0.69–0.79 join the ring's ends to
    // the body. The keyhole, a disc plus a slot, is cut out of the body.
    auto covers = [](double x, double y) {
        const double ring = std::hypot(x - 0.5, y - 0.42);
        const bool shackle = ring >= 0.19 && ring <= 0.29 && y <= 0.42;
        const bool legs = y > 0.42 && y < 0.5 && ((x >= 0.21 && x <= 0.31) || (x >= 0.69 && x <= 0.79));
        const bool body = x >= 0.14 && x <= 0.86 && y >= 0.48 && y <= 0.92;
        const bool keyhole = std::hypot(x - 0.5, y - 0.64) <= 0.07 || (x >= 0.47 && x <= 0.53 && y >= 0.64 && y <= 0.8);
        return shackle || legs || (body && !keyhole);
    };
    constexpr int kSamples = 4;
    constexpr std::uint8_t kGrey = 0x9a;  // readable on light and dark panels alike
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            int covered = 0;
            for (int i = 0; i < kSamples; ++i) {
                for (int j = 0; j < kSamples; ++j) {
                    // Each sample sits at the centre of a quarter-pixel cell; for column 0 and j
                    // 0, x is 0.125 / size.
                    covered += covers((column + (j + 0.5) / kSamples) / size, (row + (i + 0.5) / kSamples) / size);
                }
            }
            // Alpha is the share of samples covered: 8 of 16 gives 8 * 255 / 16 = 127. The three
            // equal colour bytes follow, so each pixel is laid out A, R, G, B.
            pixels.push_back(static_cast<std::uint8_t>(covered * 255 / (kSamples * kSamples)));
            pixels.insert(pixels.end(), {kGrey, kGrey, kGrey});
        }
    }
    return pixels;
}

// A title as the menu protocol reads it: an underscore marks the access key, so a plain one is
// written twice.
std::string labelOf(const std::string& title) {
    std::string label;
    // The title is first made into text the bus takes, as setToolTip also does, and then each
    // underscore is doubled, so "a_b" becomes "a__b".
    for (char c : busText(title)) {
        label += c;
        if (c == '_') label += '_';
    }
    return label;
}

struct ItemProperty {
    const char* name;
    std::variant<std::string, bool> value;
};

// A separator gets only its type. An item numbered 0 carries no label or enabled state. Any item
// that opens a submenu says so, including the root of emptyLayout.
std::vector<ItemProperty> propertiesOf(const MenuLayoutItem& item) {
    std::vector<ItemProperty> properties;
    if (item.separator) {
        properties.push_back({"type", std::string("separator")});
    } else if (item.id != 0) {
        properties.push_back({"label", labelOf(item.title)});
        properties.push_back({"enabled", item.enabled});
    }
    if (item.opensSubmenu) properties.push_back({"children-display", std::string("submenu")});
    return properties;
}

// Each property goes out as a variant of the type its value holds: "s" for text and "b" for a flag
// passed as int.
int appendVariant(sd_bus_message* message, const ItemProperty& property) {
    if (const auto* text = std::get_if<std::string>(&property.value))
        return sd_bus_message_append(message, "v", "s", text->c_str());
    return sd_bus_message_append(message, "v", "b", int{std::get<bool>(property.value)});
}

// "a{sv}": the item's properties named in `names`, or all of them when it is empty.
int appendProperties(sd_bus_message* message, const MenuLayoutItem& item, const std::vector<std::string>& names) {
    // A failure to open the array is caught at the top of the loop, or at the final check when
    // there are no properties. Entries not named in a non-empty names list are skipped, so a host
    // asking only for "label" gets just that.
    int r = sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto& property : propertiesOf(item)) {
        if (r < 0) return r;
        if (!names.empty() && std::find(names.begin(), names.end(), property.name) == names.end()) continue;
        if ((r = sd_bus_message_open_container(message, 'e', "sv")) < 0 ||
            (r = sd_bus_message_append(message, "s", property.name)) < 0 || (r = appendVariant(message, property)) < 0)
            return r;
        r = sd_bus_message_close_container(message);
    }
    return r < 0 ? r : sd_bus_message_close_container(message);
}

// "(ia{sv}av)": the item and, `depth` levels down (all when negative), the items below it, each
// child in a variant of its own.
int appendLayout(sd_bus_message* message, const MenuLayoutItem& item, int depth,
                 const std::vector<std::string>& names) {
    int r = 0;
    if ((r = sd_bus_message_open_container(message, 'r', "ia{sv}av")) < 0 ||
        (r = sd_bus_message_append(message, "i", item.id)) < 0 || (r = appendProperties(message, item, names)) < 0 ||
        (r = sd_bus_message_open_container(message, 'a', "v")) < 0)
        return r;
    // Depth 0 writes the item with an empty child array. A negative depth stays -1 through the
    // recursion, so every level is written, and depth 2 gives children and grandchildren.
    if (depth != 0) {
        for (const auto& child : item.children) {
            if ((r = sd_bus_message_open_container(message, 'v', "(ia{sv}av)")) < 0 ||
                (r = appendLayout(message, child, depth < 0 ? -1 : depth - 1, names)) < 0 ||
                (r = sd_bus_message_close_container(message)) < 0)
                return r;
        }
    }
    // Closes the child array first, then the struct opened at the top.
    if ((r = sd_bus_message_close_container(message)) < 0) return r;
    return sd_bus_message_close_container(message);
}

// Whether two layouts hold the same items in the same places, whatever their titles and states.
bool sameShape(const MenuLayoutItem& a, const MenuLayoutItem& b) {
    // Titles and enabled states are left out of the comparison, so layouts of the same shape can
    // differ only in what ItemsPropertiesUpdated carries.
    if (a.id != b.id || a.separator != b.separator || a.opensSubmenu != b.opensSubmenu ||
        a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!sameShape(a.children[i], b.children[i])) return false;
    }
    return true;
}

// The items of two layouts of the same shape whose title or state differ.
void collectChanged(const MenuLayoutItem& before, const MenuLayoutItem& after, std::vector<std::int32_t>& changed) {
    // Called only when sameShape holds, so both trees have children at the same indices and
    // before.children[i] exists.
    if (before.title != after.title || before.enabled != after.enabled) changed.push_back(after.id);
    for (std::size_t i = 0; i < after.children.size(); ++i)
        collectChanged(before.children[i], after.children[i], changed);
}

void indexLayout(const MenuLayoutItem& item, std::map<std::int32_t, const MenuLayoutItem*>& index) {
    // The pointers point into the layout passed in. publish clears and rebuilds the index each
    // time it replaces the layout, so none of them outlives its tree.
    index[item.id] = &item;
    for (const auto& child : item.children) indexLayout(child, index);
}

// Stands in before any menu is shown and when show is given no menu; its root still says it opens
// a submenu.
MenuLayoutItem emptyLayout() {
    MenuLayoutItem root;
    root.opensSubmenu = true;
    return root;
}

// The first ids of an "ai" argument; none when it is not one.
std::optional<std::vector<std::int32_t>> readIds(sd_bus_message* message) {
    const void* data = nullptr;
    std::size_t size = 0;
    // The array is read in place as raw bytes. The count is the byte size divided by 4 and then
    // capped: 20000 bytes give 5000 ids, of which 4096 are kept.
    if (sd_bus_message_read_array(message, 'i', &data, &size) < 0) return std::nullopt;
    const auto* ids = static_cast<const std::int32_t*>(data);
    return std::vector<std::int32_t>(ids, ids + std::min(size / sizeof(std::int32_t), kMostIdsPerRequest));
}

bool nameHasOwner(sd_bus* bus, const char* name) {
    BusError error;
    sd_bus_message* raw = nullptr;
    // A blocking call on the connection. Any failure, including an error reply, counts as no
    // owner.
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           error.get(), &raw, "s", name) < 0)
        return false;
    MessagePtr reply(raw);
    int owned = 0;
    return sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0;
}

void printOutline(const std::string& text) {
    // One stdio write keeps the outline whole among lines of other threads.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Holds the state shared by the bus handlers, which run on the serving thread with the connection
// held, and by the main queue. The Core is owned through a shared_ptr, so queued main-queue tasks
// can find out through a weak pointer whether it still exists. The bus slots get the raw pointer
// as userdata, and the item's destructor drops those slots.
struct StatusNotifierItem::Core : std::enable_shared_from_this<Core> {
    // The index starts out pointing into the empty layout, so handlers can find its root before
    // any menu is shown.
    Core(ServedBus& bus, SerialQueue& main) : bus(bus), main(main) { indexLayout(layout, index); }

    // A host's question whether the menu changed, answered once it has been validated again.
    struct WaitingShow {
        // A reference to the host's call, kept so that the reply can go out after the rebuild on
        // the main queue.
        MessagePtr call;
        bool group = false;
        std::vector<std::int32_t> ids;  // those a group asked about
    };

    // Constant after construction.
    ServedBus& bus;
    SerialQueue& main;
    const std::vector<std::uint8_t> pixmap = padlockPixmap(kPixmapSize);
    // Set once in attach, before the first offer, and holds the process id.
    std::string busName;

    // Main queue only.
    std::shared_ptr<Menu> menu;
    MenuValidator validator;
    MenuItemIds ids;
    // Where each id sits in the menu as the last validatedLayout laid it out; click resolves ids
    // through it.
    std::map<std::int32_t, MenuItemPlace> places;

    // Held with the connection.
    MenuLayoutItem layout = emptyLayout();
    std::map<std::int32_t, const MenuLayoutItem*> index;
    // Raised on every change of the layout, and sent with GetLayout replies and with
    // LayoutUpdated.
    std::uint32_t revision = 1;
    std::string toolTip;
    std::vector<WaitingShow> waiting;
    // Items clicked whose click has not run yet: a click meanwhile is the same request again.
    std::set<std::int32_t> clicksQueued;
    // At most one rebuild waits on the main queue at a time; later AboutToShow calls join waiting
    // and are answered by that rebuild.
    bool rebuildQueued = false;
    // Set by show. Until then, a watcher that appears only updates watcher and does not register
    // the item.
    bool shown = false;
    bool watcher = false;
    // The objects and the match on the current connection; clearing them takes those off the bus.
    std::vector<SlotPtr> slots;
    SlotPtr registration;
    SlotPtr watcherQuestion;
    ServedBus::ListenerId listener = 0;

    // Handlers get the Core back from the userdata pointer given when their slots were added.
    static Core& of(void* self) { return *static_cast<Core*>(self); }

    // Main queue: the menu validated as it opens, and its layout.
    MenuLayoutItem validatedLayout() {
        // Validation runs here on the main queue, and places is refilled by the same layout call,
        // so places matches the layout returned.
        assertOnMainQueue();
        if (!menu) return emptyLayout();
        validateMenu(*menu, validator);
        places.clear();
        return ids.layout(*menu, &places);
    }

    // Main queue: what a host asked about before it shows the menu.
    void rebuild() {
        // The waiting questions are taken and rebuildQueued is cleared in the same hold, so a
        // question arriving after this point queues a fresh rebuild instead of being lost.
        auto answering = bus.use([&](sd_bus*) {
            rebuildQueued = false;
            return std::exchange(waiting, {});
        });
        // The menu is validated without the connection held, so bus handlers keep answering
        // meanwhile.
        auto fresh = validatedLayout();
        bus.use([&](sd_bus* connection) {
            publish(connection, std::move(fresh), answering);
            // The taken calls are released while the connection is still held rather than later on
            // the main queue.
            answering.clear();
        });
    }

    // Main queue: a click on the item numbered `id`, as long as a user could reach it.
    void click(std::int32_t id) {
        assertOnMainQueue();
        // Cleared before the action runs, so a click arriving during the action queues another
        // one.
        bus.use([&](sd_bus*) { clicksQueued.erase(id); });
        auto at = places.find(id);
        // Ids from an older layout, and items that the last validation marked unreachable, are
        // ignored.
        if (at == places.end() || !at->second.reachable) return;
        // Held while the action runs: it may refill the menus it was clicked in.
        auto place = at->second;
        place.item->perform(place.parent.get());
    }

    // With the connection held: `fresh` becomes the layout hosts see, they learn of a change, and
    // the waiting questions are answered.
    void publish(sd_bus* connection, MenuLayoutItem fresh, const std::vector<WaitingShow>& answering) {
        // changed compares whole layouts, titles included, while reshaped decides which signal
        // goes out.
        const bool changed = fresh != layout;
        const bool reshaped = !sameShape(fresh, layout);
        std::vector<std::int32_t> changedItems;
        // The changed items are gathered before layout is replaced, because both trees are needed.
        if (changed && !reshaped) collectChanged(layout, fresh, changedItems);
        if (changed) {
            layout = std::move(fresh);
            index.clear();
            indexLayout(layout, index);
            ++revision;
        }
        // Questions are answered after the index is rebuilt, so group answers are split against
        // the new layout. They are answered even when nothing changed, with false or with an empty
        // list.
        for (const auto& show : answering) answer(show, changed);
        if (!changed) return;
        // A new shape sends LayoutUpdated with the new revision and parent 0. Otherwise only the
        // properties of the changed items are sent.
        if (reshaped) {
            sd_bus_emit_signal(connection, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision, std::int32_t{0});
        } else {
            emitPropertiesUpdated(connection, changedItems);
        }
    }

    void answer(const WaitingShow& show, bool changed) {
        if (!show.group) {
            sd_bus_reply_method_return(show.call.get(), "b", int{changed});
            return;
        }
        std::vector<std::int32_t> updates;
        std::vector<std::int32_t> errors;
        // Ids that the layout knows go to updates and the others to errors, and updates is emptied
        // when nothing changed. Asking about {1, 9} when only 1 is known and the layout changed
        // gives updates {1} and errors {9}.
        for (auto id : show.ids) (index.contains(id) ? updates : errors).push_back(id);
        if (!changed) updates.clear();
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_return(show.call.get(), &raw) < 0) return;
        MessagePtr reply(raw);
        if (sd_bus_message_append_array(reply.get(), 'i', updates.data(), updates.size() * sizeof(std::int32_t)) < 0 ||
            sd_bus_message_append_array(reply.get(), 'i', errors.data(), errors.size() * sizeof(std::int32_t)) < 0)
            return;
        // With a null bus, sd_bus_send sends the reply on the bus that the call came from.
        sd_bus_send(nullptr, reply.get(), nullptr);
    }

    void emitPropertiesUpdated(sd_bus* connection, const std::vector<std::int32_t>& changedItems) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_signal(connection, &raw, kMenuPath, kMenuInterface, "ItemsPropertiesUpdated") < 0)
            return;
        MessagePtr signal(raw);
        if (sd_bus_message_open_container(signal.get(), 'a', "(ia{sv})") < 0) return;
        for (auto id : changedItems) {
            if (sd_bus_message_open_container(signal.get(), 'r', "ia{sv}") < 0 ||
                sd_bus_message_append(signal.get(), "i", id) < 0 ||
                appendProperties(signal.get(), *index.at(id), {}) < 0 ||
                sd_bus_message_close_container(signal.get()) < 0)
                return;
        }
        // The second array, which lists removed properties, is always sent empty.
        if (sd_bus_message_close_container(signal.get()) < 0 || sd_bus_message_append(signal.get(), "a(ias)", 0) < 0)
            return;
        sd_bus_send(connection, signal.get(), nullptr);
    }

    // With the connection held: asks the watcher to have the item shown.
    void registerItem(sd_bus* connection) {
        sd_bus_slot* slot = nullptr;
        // The reply comes to onRegistered through the slot kept in registration. Replacing or
        // dropping that slot stops an earlier call's reply from reaching the Core.
        int r = sd_bus_call_method_async(connection, &slot, kWatcher, kWatcherPath, kWatcher,
                                         "RegisterStatusNotifierItem", onRegistered, this, "s", busName.c_str());
        if (r < 0) {
            printConsoleLine("Status menu: the tray host cannot be asked to show the item: " + BusError().text(r));
            return;
        }
        registration.reset(slot);
    }

    // With the connection held: a host wants to know whether the menu changed before it shows it.
    int waitForRebuild(sd_bus_message* call, sd_bus_error* error, bool group, std::vector<std::int32_t> asked) {
        // At most 32 questions wait at once; the next one is refused with a limits error instead
        // of being held.
        if (waiting.size() >= kMostWaitingShows)
            return sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, "Too many menus wait to be shown");
        // Returning 1 here sends no reply; answer replies to the referenced call after the
        // rebuild.
        waiting.push_back({MessagePtr(sd_bus_message_ref(call)), group, std::move(asked)});
        if (!rebuildQueued) {
            rebuildQueued = true;
            // Never waits for the main queue: the answer goes out once the menu has been rebuilt there.
            main.async([weak = weak_from_this()] {
                if (auto core = weak.lock()) core->rebuild();
            });
        }
        return 1;
    }

    // Looks the id up in the current layout and gives null for ids that the layout does not hold.
    const MenuLayoutItem* item(std::int32_t id) const {
        auto at = index.find(id);
        return at == index.end() ? nullptr : at->second;
    }

    static int noItem(sd_bus_error* error, std::int32_t id) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No menu item %d", static_cast<int>(id));
    }

    // The status item's methods: the tray shows the menu itself, so they ask nothing of the agent.
    static int onItemMethod(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

    static int itemProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* self,
                            sd_bus_error*) {
        // One getter serves every item property, chosen by its name. It runs with the connection
        // held, so ToolTip returns the last text that setToolTip stored.
        auto& core = of(self);
        const std::string_view name(property);
        auto appendPixmaps = [&](bool withIcon) {
            // With withIcon false it writes an empty array, which is what the overlay, attention
            // and tool-tip icons get.
            int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
            if (r < 0 || !withIcon) return r < 0 ? r : sd_bus_message_close_container(reply);
            if ((r = sd_bus_message_open_container(reply, 'r', "iiay")) < 0 ||
                (r = sd_bus_message_append(reply, "ii", kPixmapSize, kPixmapSize)) < 0 ||
                (r = sd_bus_message_append_array(reply, 'y', core.pixmap.data(), core.pixmap.size())) < 0 ||
                (r = sd_bus_message_close_container(reply)) < 0)
                return r;
            return sd_bus_message_close_container(reply);
        };
        if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
        if (name == "Id") return sd_bus_message_append(reply, "s", "stillmoor-blocker");
        if (name == "Title") return sd_bus_message_append(reply, "s", kTitle);
        if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
        if (name == "WindowId") return sd_bus_message_append(reply, "i", std::int32_t{0});
        if (name == "IconName") return sd_bus_message_append(reply, "s", kIconName);
        if (name == "IconPixmap") return appendPixmaps(true);
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return appendPixmaps(false);
        if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 1);
        if (name == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
        if (name == "ToolTip") {
            int r = 0;
            // The tool tip is a struct of an icon name (empty), its pixmaps (none), the title, and
            // the body text.
            if ((r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss")) < 0 ||
                (r = sd_bus_message_append(reply, "s", "")) < 0 || (r = appendPixmaps(false)) < 0 ||
                (r = sd_bus_message_append(reply, "ss", kTitle, core.toolTip.c_str())) < 0)
                return r;
            return sd_bus_message_close_container(reply);
        }
        // IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName: none.
        return sd_bus_message_append(reply, "s", "");
    }

    static int menuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                            sd_bus_error*) {
        const std::string_view name(property);
        // Any name not matched above falls through to IconThemePath, which is sent as an empty
        // string array.
        if (name == "Version") return sd_bus_message_append(reply, "u", std::uint32_t{3});
        if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
        if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
        return sd_bus_message_append(reply, "as", 0);  // IconThemePath
    }

    static int onGetLayout(sd_bus_message* call, void* self, sd_bus_error* error) {
        auto& core = of(self);
        std::int32_t parent = 0;
        std::int32_t depth = 0;
        int r = sd_bus_message_read(call, "ii", &parent, &depth);
        if (r < 0) return r;
        auto names = readStrings(call);
        // A property-name list that cannot be read fails the call with EINVAL.
        if (!names) return -EINVAL;
        const auto* found = core.item(parent);
        // An unknown parent id is refused with an invalid-arguments error that names the id.
        if (!found) return noItem(error, parent);
        sd_bus_message* raw = nullptr;
        if ((r = sd_bus_message_new_method_return(call, &raw)) < 0) return r;
        MessagePtr reply(raw);
        // The reply is built by hand: the revision, then the layout from found down depth levels,
        // filtered by names.
        if ((r = sd_bus_message_append(reply.get(), "u", core.revision)) < 0 ||
            (r = appendLayout(reply.get(), *found, depth, *names)) < 0)
            return r;
        return sd_bus_send(nullptr, reply.get(), nullptr);
    }

    static int onGetGroupProperties(sd_bus_message* call, void* self, sd_bus_error*) {
        auto& core = of(self);
        auto asked = readIds(call);
        // The names are read only when the ids were, and a failure in either gives EINVAL.
        auto names = asked ? readStrings(call) : std::nullopt;
        if (!names) return -EINVAL;
        // An empty id list means every item, taken in id order and capped at 4096.
        if (asked->empty()) {
            for (const auto& [id, item] : core.index) {
                if (asked->size() == kMostIdsPerRequest) break;
                asked->push_back(id);
            }
        }
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_return(call, &raw);
        if (r < 0) return r;
        MessagePtr reply(raw);
        if ((r = sd_bus_message_open_container(reply.get(), 'a', "(ia{sv})")) < 0) return r;
        for (auto id : *asked) {
            const auto* found = core.item(id);
            // Ids that the layout lacks are left out of the reply, with no error.
            if (!found) continue;
            if ((r = sd_bus_message_open_container(reply.get(), 'r', "ia{sv}")) < 0 ||
                (r = sd_bus_message_append(reply.get(), "i", id)) < 0 ||
                (r = appendProperties(reply.get(), *found, *names)) < 0 ||
                (r = sd_bus_message_close_container(reply.get())) < 0)
                return r;
        }
        if ((r = sd_bus_message_close_container(reply.get())) < 0) return r;
        return sd_bus_send(nullptr, reply.get(), nullptr);
    }

    static int onGetProperty(sd_bus_message* call, void* self, sd_bus_error* error) {
        auto& core = of(self);
        std::int32_t id = 0;
        const char* name = nullptr;
        int r = sd_bus_message_read(call, "is", &id, &name);
        if (r < 0) return r;
        const auto* found = core.item(id);
        if (!found) return noItem(error, id);
        // Only the properties that propertiesOf gives this item are known, so asking a separator
        // for "label" fails with an error naming the item and the property.
        for (const auto& property : propertiesOf(*found)) {
            if (std::string_view(property.name) != name) continue;
            sd_bus_message* raw = nullptr;
            if ((r = sd_bus_message_new_method_return(call, &raw)) < 0) return r;
            MessagePtr reply(raw);
            if ((r = appendVariant(reply.get(), property)) < 0) return r;
            return sd_bus_send(nullptr, reply.get(), nullptr);
        }
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "Menu item %d has no property %s",
                                 static_cast<int>(id), name);
    }

    // With the connection held: one event of a host; false when the item is unknown.
    bool takeEvent(std::int32_t id, std::string_view event) {
        if (!item(id)) return false;
        // Only "clicked" starts anything; other events on known items are accepted and dropped. A
        // second click on an item whose click has not run yet is absorbed by clicksQueued, so one
        // main-queue task serves both.
        if (event == "clicked" && clicksQueued.insert(id).second) {
            main.async([weak = weak_from_this(), id] {
                // Through the weak pointer, the task does nothing once the Core has been
                // destroyed.
                if (auto core = weak.lock()) core->click(id);
            });
        }
        return true;
    }

    static int onEvent(sd_bus_message* call, void* self, sd_bus_error* error) {
        std::int32_t id = 0;
        const char* event = nullptr;
        int r = sd_bus_message_read(call, "is", &id, &event);
        if (r < 0) return r;
        if (!of(self).takeEvent(id, event)) return noItem(error, id);
        return sd_bus_reply_method_return(call, "");
    }

    static int onEventGroup(sd_bus_message* call, void* self, sd_bus_error*) {
        auto& core = of(self);
        int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
        if (r < 0) return r;
        std::vector<std::int32_t> errors;
        for (std::size_t taken = 0; taken < kMostIdsPerRequest; ++taken) {
            // Entering a struct returns 0 at the end of the array, which ends the loop without an
            // error. Entries past 4096 are left unread and are not reported.
            if ((r = sd_bus_message_enter_container(call, 'r', "isvu")) <= 0) break;
            std::int32_t id = 0;
            const char* event = nullptr;
            if ((r = sd_bus_message_read(call, "is", &id, &event)) < 0 || (r = sd_bus_message_skip(call, "vu")) < 0 ||
                (r = sd_bus_message_exit_container(call)) < 0)
                return r;
            // Unknown ids are returned in the reply's array instead of failing the whole call.
            if (!core.takeEvent(id, event)) errors.push_back(id);
        }
        if (r < 0) return r;
        sd_bus_message* raw = nullptr;
        if ((r = sd_bus_message_new_method_return(call, &raw)) < 0) return r;
        MessagePtr reply(raw);
        if ((r = sd_bus_message_append_array(reply.get(), 'i', errors.data(), errors.size() * sizeof(std::int32_t))) <
            0)
            return r;
        return sd_bus_send(nullptr, reply.get(), nullptr);
    }

    static int onAboutToShow(sd_bus_message* call, void* self, sd_bus_error* error) {
        auto& core = of(self);
        std::int32_t id = 0;
        int r = sd_bus_message_read(call, "i", &id);
        if (r < 0) return r;
        if (!core.item(id)) return noItem(error, id);
        // The bool reply comes from answer once the rebuild on the main queue is done.
        return core.waitForRebuild(call, error, false, {});
    }

    static int onAboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error* error) {
        auto asked = readIds(call);
        if (!asked) return -EINVAL;
        // The ids are not checked here; answer sorts them into updates and errors against the
        // rebuilt layout.
        return of(self).waitForRebuild(call, error, true, std::move(*asked));
    }

    // With the connection held: whether a watcher is on the bus now, as the bus last said.
    void noteWatcher(sd_bus* connection, bool present) {
        const bool wasPresent = std::exchange(watcher, present);
        // Only a change counts, and only after show; before that the value is just stored, and
        // show reads it itself.
        if (present == wasPresent || !shown) return;
        if (present) {
            printConsoleLine("Status menu: a tray host has started; the item is offered to it");
            registerItem(connection);
        } else {
            printConsoleLine("Status menu: the tray host has gone; the item waits for the next one");
        }
    }

    static int onWatcherOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || std::string_view(name) != kWatcher)
            return 0;
        // An empty new owner means the watcher has gone; any other owner means a host now holds
        // the name.
        of(self).noteWatcher(sd_bus_message_get_bus(message), after && *after);
        return 0;
    }

    static int onWatcherAnswer(sd_bus_message* reply, void* self, sd_bus_error*) {
        auto& core = of(self);
        // The question is done, so its slot is dropped first. An error reply leaves watcher as it
        // was.
        core.watcherQuestion.reset();
        int owned = 0;
        if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "b", &owned) < 0) return 0;
        core.noteWatcher(sd_bus_message_get_bus(reply), owned != 0);
        return 0;
    }

    // With the connection held: the connection has gone, and with it the tray's view of the item.
    void forget() {
        // Dropping the slots removes the objects, the match and any pending calls. Waiting
        // questions are dropped without an answer, and shown stays set, so a host found after
        // reconnecting is offered the item again.
        slots.clear();
        registration.reset();
        watcherQuestion.reset();
        waiting.clear();
        watcher = false;
    }

    static int onRegistered(sd_bus_message* reply, void* self, sd_bus_error*) {
        // The call has been answered, so its slot is released. A refusal is printed and is not
        // tried again.
        of(self).registration.reset();
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            const sd_bus_error* error = sd_bus_message_get_error(reply);
            printConsoleLine(std::string("Status menu: the tray host did not take the item: ") +
                             (error && error->message ? error->message : "no reason given"));
        } else {
            printConsoleLine("Status menu: shown by the tray host");
        }
        return 0;
    }
};

namespace {

using Core = StatusNotifierItem::Core;

// Every property shares one getter, and all of them except ToolTip are declared constant.
const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconName", "s", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    // Hosts learn of a new tool tip from NewToolTip.
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", Core::itemProperty, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", Core::itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("ContextMenu", "ii", "", Core::onItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", Core::onItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", Core::onItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", Core::onItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// The menu object; the same Core serves all of its methods and properties.
const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", Core::menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", Core::menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", Core::menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", Core::menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", Core::onGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", Core::onGetGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", Core::onGetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", Core::onEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", Core::onEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", Core::onAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", Core::onAboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_VTABLE_END,
};

// With the connection held: the item's objects, its name and the watch on the tray host offered on
// `connection`. At the start everything is waited for, so that the caller learns what failed and
// whether a host is there; on a new connection nothing is, and a host found is offered the item.
std::string offer(Core& core, sd_bus* connection, bool waitForTheBus) {
    sd_bus_slot* slot = nullptr;
    // keep moves each slot that was added into core.slots. A failure part way through leaves the
    // earlier slots there, and attach then clears them.
    auto keep = [&](int r) {
        if (r >= 0) core.slots.emplace_back(std::exchange(slot, nullptr));
        return r;
    };
    int r = keep(sd_bus_add_object_vtable(connection, &slot, kItemPath, kItemInterface, kItemVtable, &core));
    if (r < 0) return "cannot offer the status item: " + BusError().text(r);
    r = keep(sd_bus_add_object_vtable(connection, &slot, kMenuPath, kMenuInterface, kMenuVtable, &core));
    if (r < 0) return "cannot offer the status menu: " + BusError().text(r);
    r = keep(waitForTheBus ? sd_bus_add_match(connection, &slot, kWatcherOwnerMatch, Core::onWatcherOwnerChanged, &core)
                           : sd_bus_add_match_async(connection, &slot, kWatcherOwnerMatch, Core::onWatcherOwnerChanged,
                                                    nullptr, &core));
    if (r < 0) return "cannot follow the tray host: " + BusError().text(r);
    // Flags 0 ask for no replacing or queueing options; the process id in the name keeps two
    // agents on one bus from asking for the same name.
    r = waitForTheBus ? sd_bus_request_name(connection, core.busName.c_str(), 0)
                      : sd_bus_request_name_async(connection, nullptr, core.busName.c_str(), 0, nullptr, nullptr);
    if (r < 0) return "cannot take the name " + core.busName + ": " + BusError().text(r);
    // Asked after the match is in place, so a host starting in between is not missed.
    if (waitForTheBus) {
        core.watcher = nameHasOwner(connection, kWatcher);
        return {};
    }
    r = sd_bus_call_method_async(connection, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameHasOwner", Core::onWatcherAnswer, &core, "s", kWatcher);
    if (r < 0) return "cannot ask for the tray host: " + BusError().text(r);
    // The answer arrives in onWatcherAnswer, which records whether a host is present and registers
    // the item if it has been shown.
    core.watcherQuestion.reset(slot);
    return {};
}

}  // namespace

StatusNotifierItem::Attached StatusNotifierItem::attach(ServedBus& bus, SerialQueue& main) {
    Attached attached;
    auto core = std::make_shared<Core>(bus, main);
    core->busName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    std::string error = bus.use([&](sd_bus* connection) { return offer(*core, connection, true); });
    if (!error.empty()) {
        // Slots added before the failure are removed with the connection held, and the Core then
        // goes with no item returned.
        bus.use([&](sd_bus*) { core->slots.clear(); });
        attached.error = std::move(error);
        return attached;
    }
    // Read under the connection, because the match handler may already have changed it.
    const bool host = bus.use([&](sd_bus*) { return core->watcher; });
    // The listeners capture the raw pointer; the destructor unlistens before the Core can go, so
    // they are never called on a destroyed Core.
    core->listener = bus.listen({
        .lost = [raw = core.get()] { raw->forget(); },
        .reconnected =
            [raw = core.get()](sd_bus* connection) {
                if (auto failed = offer(*raw, connection, false); !failed.empty())
                    printConsoleLine("Status menu: " + failed);
            },
        .tick = {},
    });
    attached.item.reset(new StatusNotifierItem(std::move(core), host));
    return attached;
}

StatusNotifierItem::StatusNotifierItem(std::shared_ptr<Core> core, bool hostAtStart)
    : core_(std::move(core)), hostAtStart_(hostAtStart) {}

StatusNotifierItem::~StatusNotifierItem() {
    // Removed before forget below, so a reconnect cannot offer the objects again after they are
    // dropped.
    core_->bus.unlisten(core_->listener);
    // Once the slots are gone no handler can reach the core.
    core_->bus.use([&](sd_bus*) { core_->forget(); });
}

void StatusNotifierItem::show(std::shared_ptr<Menu> menu, const std::string&, MenuValidator validator) {
    assertOnMainQueue();
    auto& core = *core_;
    core.menu = std::move(menu);
    core.validator = std::move(validator);
    // Validation happens before the connection is taken, as in rebuild.
    auto fresh = core.validatedLayout();
    const bool host = core.bus.use([&](sd_bus*) { return core.watcher; });
    // With no tray host present, the outline is printed on the console, so the menu is still seen.
    if (!host) printOutline(consoleMenuOutline(*core.menu));
    core.bus.use([&](sd_bus* connection) {
        // No questions are answered here; publish only replaces the layout and signals any change
        // to hosts already reading it.
        core.publish(connection, std::move(fresh), {});
        core.shown = true;
        // Without a watcher, noteWatcher registers the item when one appears, now that shown is
        // set.
        if (core.watcher) core.registerItem(connection);
    });
}

void StatusNotifierItem::setToolTip(const std::string& text) {
    // Made text the bus takes first, then cut where a character ends (a replaced byte takes up more
    // room). What lies a character beyond the cut cannot reach back before it.
    const auto valid = busText(std::string_view(text).substr(0, kLongestToolTip + 4));
    std::string shown(utf8Prefix(valid, kLongestToolTip));
    core_->bus.use([&](sd_bus* connection) {
        // An unchanged tip sends no signal. NewToolTip makes hosts read the ToolTip property
        // again.
        if (core_->toolTip == shown) return;
        core_->toolTip = std::move(shown);
        sd_bus_emit_signal(connection, kItemPath, kItemInterface, "NewToolTip", "");
    });
}

}  // namespace stillmoor::platform
