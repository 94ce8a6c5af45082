// The page's own host client, so an injected bundle shares its channels.
type Client = typeof import('../../../ui/host/client');
const qm = (window as unknown as { __qm: Client }).__qm;
export const invoke: Client['invoke'] = qm.invoke;
export const invokeUnordered: Client['invokeUnordered'] = qm.invokeUnordered;
export const Channel: Client['Channel'] = qm.Channel;
export const listen: Client['listen'] = qm.listen;
export const emit: Client['emit'] = qm.emit;
export type UnlistenFn = import('../../../ui/host/client').UnlistenFn;
