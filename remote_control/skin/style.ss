/* Quillet's style sheet. "@skinpath" stands for the folder "skin" beside
   the program and is replaced when the sheet is loaded. */

QWidget {
    font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif;
    font-size: 10pt;
    color: #27313b;
}

QToolTip {
    color: #27313b;
    background-color: #ffffff;
    border: 1px solid #b9c2cc;
    padding: 2px 4px;
}

/* Frameless windows: the main window and the login dialog. */
#MainFrame {
    background-color: #eef1f4;
}

/* Title bars and the frames that hold them. */
#TitleWidget {
    background-color: #233243;
}
#TitleWidget QLabel {
    color: #f2f5f8;
    background: transparent;
}

#SysBtn {
    background-color: transparent;
    border: none;
    border-radius: 3px;
    padding: 2px;
}
#SysBtn:hover {
    background-color: #3a4e64;
}
#SysBtn:pressed {
    background-color: #2d3e51;
}

/* The live picture: black, without a border. */
#PlayWnd, #CPlayWnd {
    background-color: #000000;
    border: none;
}

/* Plain buttons: the message box's and the login dialog's. */
#WhiteToolButton {
    background-color: #ffffff;
    border: 1px solid #b9c2cc;
    border-radius: 3px;
    color: #27313b;
    padding: 2px 8px;
}
#WhiteToolButton:hover {
    border-color: #3d9be9;
    color: #1f6fc0;
}
#WhiteToolButton:pressed {
    background-color: #e3effb;
}
#WhiteToolButton:disabled {
    color: #9aa5b1;
    border-color: #d5dbe1;
}

/* The message box: its white rounded frame is painted by the box itself. */
#CMessageBox {
    background: transparent;
}
#qt_msgbox_label {
    color: #27313b;
    min-height: 40px;
}

/* Input fields of the login dialog and the address editor. */
QLineEdit, QComboBox {
    background-color: #ffffff;
    border: 1px solid #b9c2cc;
    border-radius: 3px;
    padding: 0px 6px;
    selection-background-color: #3d9be9;
}
QLineEdit:focus, QComboBox:focus {
    border-color: #3d9be9;
}
#IPLineEdit {
    padding: 0px;
}

QComboBox::drop-down {
    border: none;
    width: 22px;
}
QComboBox::down-arrow {
    image: url(@skinpath/icons/arrow_down.png);
    width: 12px;
    height: 12px;
}
QComboBox QAbstractItemView {
    background-color: #ffffff;
    border: 1px solid #b9c2cc;
    selection-background-color: #3d9be9;
    selection-color: #ffffff;
}

#LanguageBox {
    background-color: #2d3e51;
    color: #f2f5f8;
    border: 1px solid #3a4e64;
}

QCheckBox::indicator {
    width: 16px;
    height: 16px;
}
QCheckBox::indicator:checked {
    image: url(@skinpath/icons/check_on.png);
}
QCheckBox::indicator:unchecked {
    image: url(@skinpath/icons/check_off.png);
}
