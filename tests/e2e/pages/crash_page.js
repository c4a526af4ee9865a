// The page of the crash tests: it holds the close request, as a page with unsaved work
// does, and says when it does.
harness.run(async () => {
  await events.listen('velka://close-requested', () => {}, { target: { kind: 'Window', label: 'main' } })
  harness.report('listening', location.pathname)
  harness.check('loaded', true)
})
