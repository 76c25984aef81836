/*
 * Names the numbers that settings, book properties, field types and requests carry. The
 * enumerations are unscoped, so their values convert to int by themselves, which fields such as
 * Settings::theme and bookOwn::type rely on. Values are spelled out because some are read from
 * files or received from peers, where renumbering would change their meaning.
 */
#pragma once

// Plain integer enumerations shared by every layer of the program.
namespace Enums {

enum FieldType {
    FT_String = 1,
    FT_Text = 2,
    FT_Number = 3,
    FT_DateTime = 4,
    FT_Link = 5,
    FT_Tags = 6,
    FT_File = 7,
    FT_Event = 8
};

// Of the int type: every code a peer can send is a value of it.
enum RCode : int {
    RC_ServerInfo = 1,
    RC_Login = 2,
    // From here to 23 the codes are book requests, each needing its row in RequestCodes::Rows; 15
    // is not assigned.
    RC_LoadTree = 4,
    RC_AddRecord = 5,
    RC_HideRestoreRecord = 6,
    RC_DelRecord = 7,
    RC_MoveRecord = 8,
    RC_EditRecord = 9,
    RC_ApplyFilter = 10,
    RC_LoadDetail = 11,
    RC_AddField = 12,
    RC_DelField = 13,
    RC_SetFieldProp = 14,
    RC_GetTagsList = 16,
    RC_SetBookmark = 17,
    RC_GetRecordFilesInfo = 18,
    RC_GetRecordThumbnail = 19,
    RC_AddFilesToEncryptedDb = 20,
    RC_OpenEncryptedFile = 21,
    RC_UpdateFileInEncryptedDb = 22,
    RC_DeleteFileInEncryptedDb = 23,
    RC_System = 24,
    // Codes from 24 up have no row there, so RequestCodes::find returns null for them.
    RC_MidProbe = 100,
    RC_MidDock = 101,
    RC_MidHeartbeat = 102,
    RC_MidGoodbye = 103,
    RC_MidLookUp = 104,
    RC_ClientGoodbye = 105,
    RC_MidToClient = 106,
    RC_MidToServer = 107,
    RC_MidClients = 108,
    RC_ManagerNewIps = 109,
    RC_Confirm = 110
};

// Settings starts with Blue; GetPalette treats any other number as Standard.
enum Theme { Standard = 0, Blue = 1 };

enum WorkType { WT_None = -1, WT_Local = 1, WT_Lan = 2, WT_Internet = 3 };

enum MessageType { MT_Error = 0, MT_Warning = 1, MT_Information = 2, MT_Alert = 4 };

enum NetState { NS_Disconnected = 0, NS_Connected = 1 };

enum EventState { ES_Off = 0, ES_Active = 1 };

// bookOwn::type starts at -1, which is none of these.
enum BookType { BT_Local = 1, BT_Network = 2, BT_Connection = 3 };

enum AutoArchiveType { AA_None = 0, AA_Daily = 1, AA_Weekly = 2, AA_Monthly = 3 };

enum ChangeReaction { CR_MessageBox = 0, CR_AutoUpdate = 1 };

enum FileStorage { FS_LocalDrive = 1, FS_YandexDisk = 2, FS_Ftp = 3 };

enum ThreadState { TS_Stopped = 0, TS_Connected = 1, TS_Autoconnect = 2 };

enum AbleConnect { AC_Refused = 0, AC_Able = 1, AC_Later = 2 };

} // namespace Enums
