#include "IdScheduler.h"

#include "IdYarn.h"

void TIdScheduler::ReleaseYarn(TIdYarn* AYarn) {
  FActiveYarns.Remove(AYarn);
}
