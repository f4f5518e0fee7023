// How the Linux client's heap treats the large buffers of calls and events.
#pragma once

namespace hlasivo::gtk {

// Called once, before the shell starts.
void keepCallBuffersMapped();

}  // namespace hlasivo::gtk
