// The channel-fetch command: hands a parked result-channel payload to the page once.
#pragma once

namespace hlasivo {

class Bridge;

void addFetchFamily(Bridge& bridge);

}  // namespace hlasivo
