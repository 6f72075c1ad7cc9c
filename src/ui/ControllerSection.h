#pragma once

class QFrame;
class QGridLayout;
class QTableWidget;
class QToolButton;

// One collapsible section of the controller tab: a header button with the controller's name and
// the table of its inputs. The widgets belong to the frame (a child of the controller container);
// deleting the frame deletes the rest.
struct ControllerSection {
    QFrame* frame = nullptr;
    QToolButton* button = nullptr;  // DownArrow: expanded
    QTableWidget* table = nullptr;
    QGridLayout* grid = nullptr;
};
