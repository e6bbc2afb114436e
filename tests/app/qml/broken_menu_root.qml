import QtQuick

// A menu root that fails to load.
Item {
    notAProperty: 1
}
