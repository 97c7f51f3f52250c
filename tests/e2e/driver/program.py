"""What the program shows, as the checks compare it: its caption, the version
message, the buttons' captions, and the window and control styles."""

CAPTION = "プログラムの強制終了"
VERSION_TITLE = "ﾊﾞｰｼﾞｮﾝ情報"
VERSION_TEXT = "ペロンタver2.0\r作者：ドムナス\rあってもなくてもいい、\rいわゆるジョークソフトです。"
BUTTON_CAPTIONS = ["終了(&E)", "シャットダウン(&S)", "キャンセル"]


# Window and control styles the checks read.
WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
WS_THICKFRAME = 0x00040000
WS_MAXIMIZEBOX = 0x00010000
WS_VSCROLL = 0x00200000
WS_TABSTOP = 0x00010000
BS_TYPEMASK = 0x0F
BS_PUSHBUTTON = 0
BS_DEFPUSHBUTTON = 1
LBS_SORT = 0x0002
LBS_MULTIPLESEL = 0x0008
LBS_OWNERDRAWFIXED = 0x0010
LBS_OWNERDRAWVARIABLE = 0x0020
LBS_NOINTEGRALHEIGHT = 0x0100
LBS_MULTICOLUMN = 0x0200
LBS_EXTENDEDSEL = 0x0800
LBS_NOSEL = 0x4000
