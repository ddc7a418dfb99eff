/*
 * Answers every load with false after ResetServerList, leaving servers and lobbys listed.
 */
#include "module/ServerListCenter.h"

bool CServerListCenter::LoadServerList(const tagDataBaseInfo* databaseInfo) {
  (void)databaseInfo;
  ResetServerList();
  return false;
}
