"""A tray for the tests, on the session bus its environment names.

It is the bus's StatusNotifierWatcher, which records every item registered with it, and the
host that shows the last item's menu: the test asks it, through the methods of CONTROL, to open
the menu as a user would and to click an item in it.
"""

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = 'org.kde.StatusNotifierWatcher'
WATCHER_PATH = '/StatusNotifierWatcher'
ITEM = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'
PROPERTIES = 'org.freedesktop.DBus.Properties'
CONTROL = 'org.example.TrayHost'
CONTROL_PATH = '/TrayHost'
# The item answers once its main queue has rebuilt the menu; a loaded machine may take a while.
TIMEOUT = 120


def label_of(properties):
    # An underscore marks the access key; a doubled one stands for itself.
    label = str(properties.get('label', ''))
    return label.replace('__', '\0').replace('_', '').replace('\0', '_')


def outline(layout, indent=''):
    """The menu below `layout` one line per item, as the agent's console outline writes it."""
    text = ''
    for child in layout[2]:
        _, properties, _ = child
        if properties.get('type') == 'separator':
            text += indent + '---\n'
            continue
        line = indent + label_of(properties)
        if properties.get('children-display') == 'submenu':
            line += ' >'
        if not properties.get('enabled', True):
            line += ' (disabled)'
        text += line + '\n' + outline(child, indent + '  ')
    return text


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.items = []

    @dbus.service.method(WATCHER, in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender):
        self.items.append((str(sender), str(service)))
        self.StatusNotifierItemRegistered(str(service))

    @dbus.service.method(WATCHER, in_signature='s')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {
            'RegisteredStatusNotifierItems': dbus.Array([s for _, s in self.items], signature='s'),
            'IsStatusNotifierHostRegistered': True,
            'ProtocolVersion': dbus.Int32(0),
        }


class Host(dbus.service.Object):
    def __init__(self, bus, watcher):
        super().__init__(bus, CONTROL_PATH)
        self.bus = bus
        self.watcher = watcher

    def item(self):
        sender, service = self.watcher.items[-1]
        if service.startswith('/'):
            return self.bus.get_object(sender, service)
        return self.bus.get_object(service, '/StatusNotifierItem')

    def menu(self):
        item = self.item()
        path = item.Get(ITEM, 'Menu', dbus_interface=PROPERTIES, timeout=TIMEOUT)
        return dbus.Interface(self.bus.get_object(item.bus_name, path), MENU)

    def layout(self, menu):
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature='s'), timeout=TIMEOUT)
        return layout

    @dbus.service.method(CONTROL, out_signature='as')
    def Registered(self):
        return ['%s %s' % item for item in self.watcher.items]

    @dbus.service.method(CONTROL, in_signature='b', out_signature='s')
    def Outline(self, opening):
        """The menu as the host shows it; opened as a user opens it, or as last fetched."""
        menu = self.menu()
        if opening:
            menu.AboutToShow(0, timeout=TIMEOUT)
        return outline(self.layout(menu))

    @dbus.service.method(CONTROL, in_signature='as', out_signature='b')
    def Click(self, titles):
        """Opens the menu and each submenu on the way, and clicks the last title; false when an
        item on the way is missing or disabled."""
        return self.ClickTimes(titles, 0)

    @dbus.service.method(CONTROL, in_signature='asu', out_signature='b')
    def ClickTimes(self, titles, times):
        """As Click; with `times` above 0, the clicks go as that many events of one EventGroup."""
        menu = self.menu()
        menu.AboutToShow(0, timeout=TIMEOUT)
        level = self.layout(menu)
        for depth, title in enumerate(titles):
            found = None
            for child in level[2]:
                if child[1].get('type') != 'separator' and label_of(child[1]) == title:
                    found = child
                    break
            if found is None or not found[1].get('enabled', True):
                return False
            if depth + 1 < len(titles):
                menu.AboutToShow(found[0], timeout=TIMEOUT)
                level = found
        if times == 0:
            menu.Event(found[0], 'clicked', dbus.String('', variant_level=1), dbus.UInt32(0), timeout=TIMEOUT)
            return True
        event = (dbus.Int32(found[0]), 'clicked', dbus.String('', variant_level=1), dbus.UInt32(0))
        menu.EventGroup(dbus.Array([event] * times, signature='(isvu)'), timeout=TIMEOUT)
        return True

    @dbus.service.method(CONTROL, in_signature='as', out_signature='b')
    def ClickKept(self, titles):
        """As Click, in the menu as last fetched, opening nothing again: a host that keeps a menu
        open clicks what it showed."""
        menu = self.menu()
        level = self.layout(menu)
        for title in titles:
            found = None
            for child in level[2]:
                if child[1].get('type') != 'separator' and label_of(child[1]) == title:
                    found = child
                    break
            if found is None or not found[1].get('enabled', True):
                return False
            level = found
        menu.Event(found[0], 'clicked', dbus.String('', variant_level=1), dbus.UInt32(0), timeout=TIMEOUT)
        return True

    @dbus.service.method(CONTROL, out_signature='sss')
    def Appearance(self):
        """The item's icon name, its first pixmap's size as WIDTHxHEIGHT:BYTES, and its tool tip,
        read with all its properties at once, as trays read them."""
        properties = self.item().GetAll(ITEM, dbus_interface=PROPERTIES, timeout=TIMEOUT)
        pixmaps = properties['IconPixmap']
        size = '%dx%d:%d' % (pixmaps[0][0], pixmaps[0][1], len(pixmaps[0][2])) if pixmaps else ''
        return str(properties['IconName']), size, str(properties['ToolTip'][3])


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    Host(bus, watcher)
    # The watcher's name last: once it is taken, everything answers.
    names = [dbus.service.BusName(CONTROL, bus), dbus.service.BusName(WATCHER, bus)]
    GLib.MainLoop().run()
    del names


if __name__ == '__main__':
    main()
