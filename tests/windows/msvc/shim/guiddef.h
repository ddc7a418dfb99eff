// The Windows GUID structure as the system's SDK declares it, for a host built without
// the SDK's headers.
#pragma once
typedef struct _GUID {
  unsigned long Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
} GUID;
