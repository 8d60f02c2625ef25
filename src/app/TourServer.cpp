#include "app/TourServer.h"

#include "http/IdHTTPServer.h"
#include "app/LoopbackBindings.h"
#include "app/TourRequestHandler.h"

void SetUpTourServer(TIdHTTPServer& AServer, const String& ATourFolder) {
  AddLoopbackBindings(AServer.Bindings(), CanBindAddress(u"::1", Id_IPv6));
  const auto LServe = [ATourFolder](TIdContext*, TIdHTTPRequestInfo* ARequestInfo, TIdHTTPResponseInfo* AResponseInfo) {
    ServeTourRequest(ATourFolder, *ARequestInfo, *AResponseInfo);
  };
  // Every method meets the handler, so that those it does not serve answer 501, never 200.
  AServer.SetOnCommandGet(LServe);
  AServer.SetOnCommandOther(LServe);
}
