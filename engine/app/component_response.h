// Lets the response-file layer record and play back component selections.
#pragma once

// Binds the component database to the response-file layer.
void ComponentResponseBind();
