// SPDX-License-Identifier: Apache-2.0
#include "app/TourServer.h"

#include "http/IdHTTPServer.h"
#include "app/LoopbackBindings.h"
#include "app/TourRequestHandler.h"

void SetUpTourServer(TIdHTTPServer& AServer, const String& ATourFolder) {
  AddLoopbackBindings(AServer.Bindings(), CanBindAddress(u"::1", Id_IPv6));
  AServer.SetOnCommandGet(
      [ATourFolder](TIdContext*, TIdHTTPRequestInfo* ARequestInfo, TIdHTTPResponseInfo* AResponseInfo) {
        ServeTourRequest(ATourFolder, *ARequestInfo, *AResponseInfo);
      });
}
